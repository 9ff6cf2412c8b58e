#!/usr/bin/env python3
"""Soak under faults: random kelv commands against a kelvora-emulator that fails on purpose.

Several workers run kelv commands at once, each on objects of its own (names carry the
worker's number), so that every change in the emulator's state can be laid at the door of
one command. The emulator answers a share of requests with 500 or 429, drops connections
before and after carrying a request out, and answers some slowly, all drawn from one seed.
After every command the worker reads the emulator's state (its --state file) and holds it
against what kelv printed:

  1. a command that reported success changed the state as it says, once: no duplicate
     object, no write carried out twice (the emulator's request log is counted per object);
  2. a command that reported a failure changed nothing, unless kelv said the connection
     closed before any answer (the change may then have happened, and either state is
     accepted);
  3. no command hung, crashed (a status other than 0 or 1) or printed a credential;
  4. the shared kubeconfig file, written by kelv and by `kubectl config` beside it, is always
     whole, read by kubectl, mode 0600, owned as it was, with no temporary file or lock left
     at the end, and holds every context that a successful command added and no later command
     removed.

It prints a table of what ran and every violation with the seed, and exits 1 on any
violation. Traffic goes to the emulator on 127.0.0.1 only; the run stops by itself after
the given number of commands or its time limit, whichever comes first.
"""

import argparse
import collections
import ctypes
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

DEMO_KEY = "demo-key-0123456789abcdef"
# The transport's text for a request that may have been carried out: the connection closed
# after the request went out and before any byte of the answer came back.
AMBIGUOUS_TEXT = re.compile(r"connection closed before any (?:answer|response)")
HOST_CLUSTER = "demo-cluster"  # the demo's ready host cluster, where environments go
COMMAND_LIMIT = 150.0  # seconds: past this a command counts as hung
UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")

WEB_YAML = """apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
spec:
  replicas: {replicas}
  selector:
    matchLabels:
      app: web
  template:
    metadata:
      labels:
        app: web
    spec:
      containers:
      - name: web
        image: nginx:1.{minor}
"""

# The faults: a share of every request each, drawn by the emulator from --fail-seed.
FAULTS = [
    "*=500@0.03",
    "*=429@0.03",
    "*=drop@0.02",
    "*=drop-after@0.03",
    "*=slow:300@0.03",
]


def end_with_parent():
    """In the emulator's child process: it gets SIGTERM when the driver ends, however the
    driver ends (a test runner's time-out kills it outright)."""
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


class Violation(Exception):
    pass


class Emulator:
    """kelvora-emulator with faults on purpose, on a free loopback port."""

    def __init__(self, binary, work, seed, faults, ready_delay):
        self.state_file = os.path.join(work, "state.json")
        self.log_path = os.path.join(work, "emulator.log")
        args = [binary, "--address", "127.0.0.1", "--port", "0", "--demo",
                "--ready-delay", str(ready_delay), "--state", self.state_file,
                "--fail-seed", str(seed)]
        for rule in faults:
            args += ["--fail", rule]
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log,
                                        stdin=subprocess.DEVNULL, text=True,
                                        preexec_fn=end_with_parent)
        line = self.process.stdout.readline()
        match = re.match(r"kelvora-emulator listening on (\S+)", line)
        if not match:
            self.stop()
            raise SystemExit("soak: the emulator did not start: " + line +
                             open(self.log_path).read())
        self.url = match.group(1)

    def state(self):
        with open(self.state_file) as f:
            return json.load(f)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class State:
    """The emulator's objects by model, read from its state file."""

    def __init__(self, document):
        self.by_id = {}
        self.objects = collections.defaultdict(list)
        for obj in document.get("objects", []):
            key = (obj.get("service"), obj.get("modelIndex"))
            self.objects[key].append(obj)
            if "id" in obj:
                self.by_id[obj["id"]] = obj

    def named(self, service, model, name):
        return [o for o in self.objects[(service, model)] if o.get("name") == name]

    def children(self, service, model, link, parent):
        return [o for o in self.objects[(service, model)]
                if isinstance(o.get(link), dict) and o[link].get("id") == parent.get("id")]

    def catalogs(self, name):
        return self.named("catalog", "Catalog", name)

    def definitions(self, catalog, name):
        return [o for o in self.children("catalog", "Application", "catalog", catalog)
                if o.get("name") == name]

    def environments(self, name):
        return self.named("environments", "Environment", name)

    def running(self, environment, run):
        return [o for o in self.children("environments", "Application", "parent", environment)
                if o.get("run", o.get("name")) == run]

    def host_clusters(self, name):
        return self.named("cluster", "HostCluster", name)


class Kubeconfig:
    """The one kubeconfig file that every worker's commands and kubectl share."""

    def __init__(self, path, owner):
        self.path = path
        self.owner = owner
        self.lock = threading.Lock()  # one kubectl check at a time; kelv takes the file's lock

    def contexts(self):
        """The context names as kubectl reads them, taken under the file's own lock so that a
        kubectl writer (which writes in place) is never caught half-way."""
        lock = self.path + ".lock"
        deadline = time.monotonic() + 30
        while True:
            try:
                fd = os.open(lock, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600)
                break
            except FileExistsError:
                if time.monotonic() > deadline:
                    raise Violation("the kubeconfig lock was held for 30 s: " + lock)
                time.sleep(0.01)
        try:
            os.close(fd)
            info = os.stat(self.path)
            if info.st_mode & 0o777 != 0o600:
                raise Violation("kubeconfig mode %o, not 600" % (info.st_mode & 0o777))
            if (info.st_uid, info.st_gid) != self.owner:
                raise Violation("kubeconfig owned by %d:%d, not %d:%d" %
                                ((info.st_uid, info.st_gid) + self.owner))
            if shutil.which("kubectl") is None:
                return None
            view = subprocess.run(["kubectl", "config", "view", "--raw", "-o", "json",
                                   "--kubeconfig", self.path],
                                  capture_output=True, text=True, timeout=60)
            if view.returncode != 0:
                raise Violation("kubectl cannot read the kubeconfig: " + view.stderr.strip())
            document = json.loads(view.stdout)
            return {c["name"] for c in document.get("contexts") or []}
        finally:
            os.unlink(lock)


class Tally:
    def __init__(self):
        self.mutex = threading.Lock()
        self.runs = collections.Counter()
        self.successes = collections.Counter()
        self.failures = collections.Counter()  # by family and kind
        self.ambiguous = collections.Counter()
        self.violations = []
        self.longest = (0.0, "")
        self.samples = collections.defaultdict(list)  # failure kind -> a few outputs
        self.credentials = []

    def add(self, family, status, output, seconds, command):
        with self.mutex:
            self.runs[family] += 1
            if status == 0:
                self.successes[family] += 1
            else:
                kind = failure_kind(output)
                self.failures[kind] += 1
                if len(self.samples[kind]) < 3:
                    self.samples[kind].append(command + "\n" + output)
                if ambiguous(output):
                    self.ambiguous[family] += 1
            if seconds > self.longest[0]:
                self.longest = (seconds, command)

    def violation(self, worker, command, text, output):
        with self.mutex:
            self.violations.append((worker, command, text, output))

    def total(self):
        with self.mutex:
            return sum(self.runs.values())


def ambiguous(output):
    return AMBIGUOUS_TEXT.search(output) is not None


def route_of(method, path):
    """The route of a write, with object identifiers left out; an import keeps its object's,
    since each import is counted against the commands on that object."""
    if path.endswith("/import"):
        return method + " " + path
    return method + " " + UUID.sub(":id", path)


def failure_kind(output):
    if ambiguous(output):
        return "connection closed before any answer"
    for status in ("500", "429", "409", "404", "400"):
        if "ErrorHTTP: " + status in output:
            return "HTTP " + status
    if "timed out" in output or "time-out" in output:
        return "timed out"
    if "kubeconfig" in output.lower() or "KubeConfig" in output:
        return "kubeconfig"
    return "other"


class Worker(threading.Thread):
    """One stream of random commands on objects of its own."""

    def __init__(self, number, soak):
        super().__init__(daemon=True)
        self.number = number
        self.soak = soak
        self.random = random.Random(soak.seed * 1000 + number)
        self.prefix = "w%d" % number
        self.counter = 0
        # What this worker's commands made, as kelv reported it.
        self.catalogs = {}      # name -> set of definition names
        self.environments = {}  # name -> set of running application names
        self.clusters = set()
        self.contexts = set()   # contexts that must be in the kubeconfig
        self.yaml_file = os.path.join(soak.work, "w%d.yaml" % number)

    # -- running kelv --------------------------------------------------------------------

    def kelv(self, family, args):
        command = "kelv " + " ".join(args)
        start = time.monotonic()
        try:
            done = subprocess.run([self.soak.kelv] + args, capture_output=True, text=True,
                                  timeout=COMMAND_LIMIT, env=self.soak.env,
                                  stdin=subprocess.DEVNULL)
            status, output = done.returncode, done.stdout + done.stderr
        except subprocess.TimeoutExpired as e:
            status, output = "hung", (e.stdout or b"").decode(errors="replace")
        seconds = time.monotonic() - start
        self.soak.tally.add(family, status, output, seconds, command)
        if status not in (0, 1):
            self.soak.tally.violation(self.number, command, "status %s" % status, output)
        for secret in self.soak.secrets():
            if secret in output:
                self.soak.tally.violation(self.number, command, "printed a credential", output)
        return status, output

    def name(self, kind):
        self.counter += 1
        return "%s-%s%d" % (self.prefix, kind, self.counter)

    def write_yaml(self):
        text = WEB_YAML.format(replicas=self.random.randint(1, 3),
                               minor=self.random.randint(20, 29))
        with open(self.yaml_file, "w") as f:
            f.write(text)
        return text

    # -- checking ------------------------------------------------------------------------

    def expect(self, condition, command, text, output):
        if not condition:
            self.soak.tally.violation(self.number, command, text, output)

    def once(self, found, command, what, output, present):
        """Checks the objects found against `present` (True: exactly one; False: none; None:
        either, an ambiguous outcome) and returns whether the object exists now, as observed,
        so that one violation does not echo through the worker's later commands."""
        if len(found) > 1:
            self.expect(False, command, "%s made %d times" % (what, len(found)), output)
        elif present is True:
            self.expect(len(found) == 1, command, what + " missing, where the report says it exists", output)
        elif present is False:
            self.expect(not found, command, what + " exists, where the report says it does not (a failure that "
                        "changed nothing, or a deletion)", output)
        return len(found) >= 1

    @staticmethod
    def outcome(status, output, after_success):
        """Whether the object must exist: `after_success` when kelv reported success, the
        opposite after a failure, None (either) where the connection closed unanswered."""
        if status == 0:
            return after_success
        if ambiguous(output):
            return None
        return not after_success

    # -- the families --------------------------------------------------------------------

    def catalog_step(self):
        if not self.catalogs or self.random.random() < 0.3:
            name = self.name("cat")
            command = ["catalogs", "create", name]
            self.soak.ask("POST /catalog/api/catalogs")
            status, out = self.kelv("catalogs", command)
            state = self.soak.state()
            made = self.once(state.catalogs(name), " ".join(command), "catalog " + name, out,
                             self.outcome(status, out, True))
            if made:
                self.catalogs[name] = set()
            return
        name = self.random.choice(sorted(self.catalogs))
        definitions = self.catalogs[name]
        roll = self.random.random()
        if roll < 0.15 and not definitions:
            command = ["catalogs", "delete", name]
            status, out = self.kelv("catalogs", command)
            if not self.once(self.soak.state().catalogs(name), " ".join(command),
                             "catalog " + name, out, self.outcome(status, out, False)):
                del self.catalogs[name]
            return
        if not definitions or roll < 0.45:
            app = self.name("def")
            self.write_yaml()
            command = ["catalogs", "apps", "create", app, "--catalog", name, "--file",
                       self.yaml_file]
            self.soak.ask("POST /catalog/api/Catalog/:id/createApplication")
            status, out = self.kelv("definitions", command)
            catalog = self.soak.state().catalogs(name)
            found = self.soak.state().definitions(catalog[0], app) if catalog else []
            if self.once(found, " ".join(command), "definition " + app, out,
                         self.outcome(status, out, True)):
                definitions.add(app)
            return
        app = self.random.choice(sorted(definitions))
        if roll < 0.75:
            text = self.write_yaml()
            command = ["catalogs", "apps", "apply", app, "--catalog", name, "--file",
                       self.yaml_file]
            status, out = self.kelv("definitions", command)
            self.soak.expect_import(self, " ".join(command), out, status,
                                    lambda s: self._definition(s, name, app), text)
            return
        command = ["catalogs", "apps", "delete", app, "--catalog", name]
        status, out = self.kelv("definitions", command)
        found = self._definitions(self.soak.state(), name, app)
        present = self.outcome(status, out, False)
        if not self.once(found, " ".join(command), "definition " + app, out, present):
            definitions.discard(app)

    def _definitions(self, state, catalog, app):
        catalogs = state.catalogs(catalog)
        return state.definitions(catalogs[0], app) if catalogs else []

    def _definition(self, state, catalog, app):
        found = self._definitions(state, catalog, app)
        return found[0] if found else None

    def environment_step(self):
        if not self.environments or (len(self.environments) < 2 and self.random.random() < 0.4):
            name = self.name("env")
            command = ["environments", "create", name, "--cluster", HOST_CLUSTER, "--type",
                       "small"]
            self.soak.ask("POST /environments/api/environments")
            status, out = self.kelv("environments", command)
            # "Checking environment state..." follows the creation's answer: the environment
            # exists from there on, whatever fails later.
            created = "Checking environment state..." in out
            present = True if (status == 0 or created) else (None if ambiguous(out) else False)
            if self.once(self.soak.state().environments(name), " ".join(command),
                         "environment " + name, out, present):
                self.environments[name] = set()
            if status == 0 and "Updated KubeConfig in" in out:
                self.contexts.add("%s-%s" % (HOST_CLUSTER, name))
            self.soak.check_contexts(self, " ".join(command), out)
            return
        name = self.random.choice(sorted(self.environments))
        apps = self.environments[name]
        roll = self.random.random()
        if roll < 0.15:
            command = ["environments", "delete", name, "--force"]
            status, out = self.kelv("environments", command)
            deleted = "Environment %s has been deleted" % name in out
            present = False if deleted else (None if ambiguous(out) else True)
            state = self.soak.state()
            if not self.once(state.environments(name), " ".join(command),
                             "environment " + name, out, present):
                del self.environments[name]
            else:
                # Some of its applications may have gone before the failure: as observed.
                environment = state.environments(name)[0]
                self.environments[name] = {a for a in apps if state.running(environment, a)}
            if "Removing context %s-%s" % (HOST_CLUSTER, name) in out or deleted:
                self.contexts.discard("%s-%s" % (HOST_CLUSTER, name))
            self.soak.check_contexts(self, " ".join(command), out)
            return
        if not apps or roll < 0.5:
            app = self.name("run")
            if self.random.random() < 0.5:
                self.write_yaml()
                source = ["--file", self.yaml_file]
                self.soak.ask("POST /environments/api/Environment/:id/createApplication")
            else:
                source = ["--catalog", "demo", "--application", "nginx"]
                self.soak.ask("POST /catalog/api/run")
            command = ["environments", "apps", "run", app, "--environment", name] + source
            status, out = self.kelv("applications", command)
            present = self.outcome(status, out, True)
            if self.once(self._running(self.soak.state(), name, app), " ".join(command),
                         "running application " + app, out, present):
                apps.add(app)
            return
        app = self.random.choice(sorted(apps))
        if roll < 0.75:
            text = self.write_yaml()
            command = ["environments", "apps", "apply", app, "--environment", name, "--file",
                       self.yaml_file]
            status, out = self.kelv("applications", command)
            self.soak.expect_import(self, " ".join(command), out, status,
                                    lambda s: self._one_running(s, name, app), text)
            return
        command = ["environments", "apps", "delete", app, "--environment", name]
        status, out = self.kelv("applications", command)
        present = self.outcome(status, out, False)
        if not self.once(self._running(self.soak.state(), name, app), " ".join(command),
                         "running application " + app, out, present):
            apps.discard(app)

    def _running(self, state, environment, app):
        environments = state.environments(environment)
        return state.running(environments[0], app) if environments else []

    def _one_running(self, state, environment, app):
        found = self._running(state, environment, app)
        return found[0] if found else None

    def cluster_step(self):
        if not self.clusters or self.random.random() < 0.5:
            name = self.name("gke")
            command = ["clusters", "create", "gke", name, "--cloud-provider", "demo-gcp"]
            self.soak.ask("POST /cluster/api/hostClusters")
            status, out = self.kelv("clusters", command)
            present = self.outcome(status, out, True)
            if self.once(self.soak.state().host_clusters(name), " ".join(command),
                         "host cluster " + name, out, present):
                self.clusters.add(name)
            return
        name = self.random.choice(sorted(self.clusters))
        command = ["clusters", "delete", name]
        status, out = self.kelv("clusters", command)
        present = self.outcome(status, out, False)
        if not self.once(self.soak.state().host_clusters(name), " ".join(command),
                         "host cluster " + name, out, present):
            self.clusters.discard(name)

    def kubeconfig_step(self):
        roll = self.random.random()
        shared = self.soak.kubeconfig.path
        if roll < 0.4:
            command = ["kubeconfig", "update", "--file", shared]
            status, out = self.kelv("kubeconfig", command)
        elif roll < 0.6 and self.contexts:
            context = self.random.choice(sorted(self.contexts))
            command = ["kubeconfig", "set", context, "--file", shared]
            status, out = self.kelv("kubeconfig", command)
        elif roll < 0.75 and self.contexts:
            context = self.random.choice(sorted(self.contexts))
            command = ["kubeconfig", "remove", context, "--file", shared]
            status, out = self.kelv("kubeconfig", command)
            if status == 0:
                self.contexts.discard(context)
        else:
            # kubectl beside kelv, on a context of this worker's own.
            context = "%s-kubectl" % self.prefix
            if self.random.random() < 0.5:
                args = ["config", "set-context", context, "--cluster", "soak",
                        "--user", "soak", "--kubeconfig", shared]
            else:
                args = ["config", "delete-context", context, "--kubeconfig", shared]
            if shutil.which("kubectl"):
                done = subprocess.run(["kubectl"] + args, capture_output=True, text=True,
                                      timeout=60)
                if args[1] == "set-context" and done.returncode == 0:
                    self.contexts.add(context)
                elif args[1] == "delete-context" and done.returncode == 0:
                    self.contexts.discard(context)
            command = ["kubectl"] + args
            out = ""
        self.soak.check_contexts(self, " ".join(command), out)

    def run(self):
        steps = [(self.catalog_step, 3), (self.environment_step, 2), (self.cluster_step, 1),
                 (self.kubeconfig_step, 2)]
        choices = [step for step, weight in steps for _ in range(weight)]
        while self.soak.more():
            try:
                self.random.choice(choices)()
            except Violation as v:
                self.soak.tally.violation(self.number, "(check)", str(v), "")
            except Exception as e:  # a fault of the driver itself is a failed run too
                self.soak.tally.violation(self.number, "(driver)", repr(e), "")
                return


class Soak:
    def __init__(self, options):
        self.seed = options.seed
        self.limit = options.commands
        self.deadline = time.monotonic() + options.time_limit
        self.kelv = os.path.join(options.build, "kelv")
        self.work = tempfile.mkdtemp(prefix="kelv-soak.")
        self.tally = Tally()
        self.state_mutex = threading.Lock()
        self.emulator = Emulator(os.path.join(options.build, "kelvora-emulator"), self.work,
                                 options.seed, FAULTS, options.ready_delay)
        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, ".kube"), mode=0o700)
        path = os.path.join(home, ".kube", "config")
        with open(path, "w") as f:
            f.write("apiVersion: v1\nkind: Config\nclusters: []\ncontexts: []\nusers: []\n")
        os.chmod(path, 0o600)
        owner = (os.getuid(), os.getgid())
        if os.geteuid() == 0:
            # As root, the file belongs to someone else, as a user's own file would: every
            # writer must keep that owner.
            owner = (65534, 65534)
            os.chown(path, *owner)
        self.kubeconfig = Kubeconfig(path, owner)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("KELVORA_") and k not in ("URL", "TOKEN")}
        self.env.update(HOME=home, KUBECONFIG=path, KELVORA_URL=self.emulator.url,
                        KELVORA_TOKEN=DEMO_KEY)
        self.asked = collections.Counter()  # route -> commands that may have sent it

    def more(self):
        return self.tally.total() < self.limit and time.monotonic() < self.deadline

    def state(self):
        with self.state_mutex:
            for _ in range(50):
                try:
                    return State(self.emulator.state())
                except (FileNotFoundError, json.JSONDecodeError):
                    time.sleep(0.01)  # not written yet
            return State(self.emulator.state())

    def secrets(self):
        """The API key, and every token that the emulator hands out in kubeconfig documents."""
        found = {DEMO_KEY}
        try:
            with open(self.kubeconfig.path) as f:
                found.update(re.findall(r"token:\s*(\S{12,})", f.read()))
        except OSError:
            pass
        return found

    def expect_import(self, worker, command, out, status, locate, text):
        obj = locate(self.state())
        if obj is None:
            worker.expect(False, command, "the object of an import is gone", out)
            return
        self.ask("POST /%s/api/Application/%s/import" % (obj.get("service"), obj.get("id")))
        if status == 0:
            worker.expect(obj.get("yaml") == text, command, "a reported import is not in place",
                          out)

    def check_contexts(self, worker, command, out):
        with self.kubeconfig.lock:
            names = self.kubeconfig.contexts()
        if names is None:
            return
        missing = worker.contexts - names
        if missing:
            worker.expect(False, command, "contexts lost from the kubeconfig: " +
                          ", ".join(sorted(missing)), out)
            worker.contexts -= missing  # reported once

    def ask(self, route):
        """Counts a command that sends (at most once) a write of this route."""
        with self.state_mutex:
            self.asked[route] += 1

    def check_log(self):
        """Writes that reached the emulator, per route and per object, against the commands
        that asked for them: a write sent twice shows as more writes than commands (a second
        creation answered 409, a second deletion 404, a second import 200)."""
        reached = collections.Counter()
        deletions = collections.Counter()
        with open(self.emulator.log_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) < 3 or parts[0] not in ("POST", "PUT", "DELETE"):
                    continue
                fault = re.search(r"fault=(\S+)", line)
                if fault and not fault.group(1).startswith(("drop-after", "slow")):
                    continue  # refused before the emulator carried it out
                method, path, status = parts[0], parts[1], parts[2]
                ids = UUID.findall(path)
                if method == "DELETE" and ids:
                    # A deletion carried out, or one that found the object gone (as a second
                    # one would); one refused (409 while something still refers to it) is not,
                    # whether its answer was sent or dropped.
                    if status.isdigit() and (200 <= int(status) < 300 or int(status) == 404):
                        deletions[ids[-1]] += 1
                else:
                    reached[route_of(method, path)] += 1
        for route, count in sorted(reached.items()):
            if count > self.asked[route]:
                self.tally.violation("-", "(request log)", "%s reached the emulator %d times, "
                                     "asked for by %d commands" % (route, count,
                                                                   self.asked[route]), "")
        for obj, count in sorted(deletions.items()):
            if count > 1:
                self.tally.violation("-", "(request log)", "DELETE of %s reached the emulator "
                                     "%d times" % (obj, count), "")

    def check_leftovers(self):
        directory = os.path.dirname(self.kubeconfig.path)
        left = sorted(set(os.listdir(directory)) - {"config"})
        if left:
            self.tally.violation("-", "(kubeconfig directory)", "left behind: " + ", ".join(left),
                                 "")
        try:
            self.kubeconfig.contexts()
        except Violation as v:
            self.tally.violation("-", "(kubeconfig at the end)", str(v), "")

    def report(self, seconds):
        t = self.tally
        print("soak: seed %d, %d workers, %.0f s, %d commands" %
              (self.seed, self.workers, seconds, t.total()))
        print("%-14s %8s %10s %9s %10s" % ("family", "commands", "succeeded", "failed",
                                           "ambiguous"))
        for family in sorted(t.runs):
            print("%-14s %8d %10d %9d %10d" % (family, t.runs[family], t.successes[family],
                                               t.runs[family] - t.successes[family],
                                               t.ambiguous[family]))
        print("failures by kind: " + (", ".join("%s %d" % kv for kv in
                                                sorted(t.failures.items())) or "none"))
        print("longest command: %.1f s: %s" % t.longest)
        if self.show_failures:
            for kind, outputs in sorted(t.samples.items()):
                for output in outputs:
                    print("[%s] %s" % (kind, output.strip().replace("\n", "\n    ")))
        print("invariant violations: %d" % len(t.violations))
        for worker, command, text, output in t.violations[:50]:
            print("  worker %s: %s: %s" % (worker, command, text))
            if output:
                print("    " + output.strip().replace("\n", "\n    ")[:2000])
        if t.violations:
            print("replay: %s --seed %d --workers %d --commands %d" %
                  (sys.argv[0], self.seed, self.workers, self.limit))

    def run(self, workers):
        self.workers = workers
        start = time.monotonic()
        threads = [Worker(i + 1, self) for i in range(workers)]
        try:
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        finally:
            self.emulator.stop()
        self.check_log()
        self.check_leftovers()
        self.report(time.monotonic() - start)
        return 1 if self.tally.violations else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the directory of kelv and the emulator")
    parser.add_argument("--commands", type=int, default=2000, help="commands to run in all")
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--time-limit", type=float, default=110, help="seconds")
    parser.add_argument("--ready-delay", type=float, default=0.2,
                        help="seconds a new environment takes to become ready")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--show-failures", action="store_true",
                        help="print a few outputs of each kind of failure")
    options = parser.parse_args()
    # SIGTERM ends the run as Ctrl-C does, so that the emulator is stopped on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    soak = Soak(options)
    soak.show_failures = options.show_failures
    try:
        status = soak.run(options.workers)
    finally:
        if options.keep:
            print("soak: work directory " + soak.work)
        else:
            shutil.rmtree(soak.work, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
