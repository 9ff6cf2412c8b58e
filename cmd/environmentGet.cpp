// kelv environments get: the environments, the report on one of them, or the objects of one
// kind that the environments service holds.
#include "cmd/environmentGet.h"

#include "cmd/commands.h"
#include "cmd/environmentResources.h"
#include "cmd/environmentShared.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/report.h"
#include "pkg/jsontabwriter/table.h"

#include <glog/logging.h>

#include <charconv>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// The member of an object; null when the value is not an object, lacks the member or holds
// JSON null there.
const json::JSONValue* member(const json::JSONValue* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(name);
  if (found == value->end() || found->is_null()) return nullptr;
  return &*found;
}

// A count of the alarm summary: see getAlarmSummary.
long long alarmCount(const json::JSONValue* value) {
  double number = 0;
  if (value != nullptr && value->is_number()) {
    number = value->get<double>();
  } else if (value != nullptr && value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars takes no plus sign; "+-1" stays refused.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') ++begin;
    const auto [stop, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || stop != end) return 0;
  }
  // Also false for NaN, and for the infinities that from_chars reads from "inf".
  if (!(number > -9223372036854775808.0 && number < 9223372036854775808.0)) return 0;
  return static_cast<long long>(number);
}

// The text that a "%s" of the member shows: a text unchanged, any other value in its
// default text form, nothing for a missing member or JSON null.
std::string memberText(const json::JSONValue* value) {
  if (value == nullptr) return "";
  if (value->is_string()) return value->get<std::string>();
  return json::Text(*value);
}

// The quota object at resourceQuota/0/status/0/<which>; an empty object when the path
// cannot be followed or leads to something else.
json::JSONObject quotaAmounts(const json::JSONObject& environment, const char* which) {
  const jsontabwriter::PathResult found =
      jsontabwriter::getValue(environment, {"resourceQuota", "0", "status", "0", which});
  if (found.err || !found.value->is_object()) return json::JSONObject::object();
  return *found.value;
}

// The applications table: its titles, fields and formatter, at the indent.
void applicationsTable(jsontabwriter::JSONTabWriter& table, int indent) {
  table.Headers({"Name", "Created By", "Last Modified", "State"})
      .Fields({"name", "createdBy", "modifiedOn", "state"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Indent(indent);
}

void writeApplicationsTable(const std::vector<json::JSONObject>& records, int indent,
                            std::ostream& out) {
  auto table = jsontabwriter::NewWriter(out);
  applicationsTable(*table, indent);
  table->Data(records).Write();
}

// Prints a listing of the environments service as a table, each object becoming its row as
// it is decoded, keeping only the members the table shows: listings can hold tens of
// thousands of large records. On a failed read prints "Error - failed to get <collection>:
// ..." and nothing of the table.
Err writeListing(client::Client& api, const std::string& collection, const json::Projection& shown,
                 jsontabwriter::JSONTabWriter& table, std::ostream& out) {
  auto [rows, tableErr] = table.Rows();
  if (tableErr) return tableErr;  // not reached: every table here is set up in full
  client::ErrorPtr err =
      api.EachOfCollection(client::ServiceEnvironments, collection, {}, shown,
                           [&](const json::JSONObject& record) { rows->Row(record); });
  if (err) return failedTo(out, "get " + collection, err);
  rows->Finish();
  return nullptr;
}

Err getRunningEnvironments(client::Client& api, std::ostream& out) {
  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Name", "Type", "Apps", "Created By", "Last Modified"})
      .Fields({"name", "resourceType", "applications", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Formatter(jsontabwriter::CountFormatter, {"applications"});
  return writeListing(api, "environments",
                      {{"name", "resourceType", "createdBy", "modifiedOn"}, {"applications"}},
                      *table, out);
}

// The four quota lines under the Quotas heading: "<used>/<hard>" of each resource.
void writeQuotas(jsontabwriter::JSONReportWriter& report, const json::JSONObject& environment) {
  const json::JSONObject used = quotaAmounts(environment, "used");
  const json::JSONObject hard = quotaAmounts(environment, "hard");
  report.Write(0, "Quotas", nullptr);
  const std::pair<const char*, const char*> lines[] = {
      {"Memory Requests", "requests.memory"},
      {"Memory Limits", "limits.memory"},
      {"CPU Requests", "requests.cpu"},
      {"CPU Limits", "limits.cpu"},
  };
  for (const auto& [label, resource] : lines) {
    report.WriteStringVal(
        1, label, memberText(member(&used, resource)) + "/" + memberText(member(&hard, resource)));
  }
}

// What the report on one environment is made of: the record and its alarm summary.
struct EnvironmentRead {
  json::JSONObject environment;
  std::string alarmsBody;  // the "currentAlarmSummary" answer
  std::string alarms;      // its one-line summary
  Err err;
};

// The "currentAlarmSummary" answer and its summary, or the failure of either.
Err takeAlarms(client::URLResult answer, EnvironmentRead& read) {
  if (answer.err) return answer.err;
  AlarmSummary summary = getAlarmSummary(answer.body);
  if (summary.err) return summary.err;
  read.alarmsBody = std::move(answer.body);
  read.alarms = std::move(summary.text);
  return nullptr;
}

// The environment of that name, the members the report shows in the export-details mode,
// and its alarm summary. The record and the alarm summary need only the identifier: they
// are read at once when KELVORA_MAX_PARALLEL_REQUESTS allows, one after the other
// otherwise. The first failure in the order lookup, record, alarm summary is printed as
// "Error - <text>" (no line break) to `messages`; a bad setting of the variable is printed
// with a line break before anything is read.
EnvironmentRead readEnvironment(client::Client& api, const std::string& name,
                                std::ostream& messages) {
  auto [maxParallel, limitErr] = maxParallelRequests();
  if (limitErr) return {{}, "", "", reported(messages, limitErr)};
  auto [id, lookupErr] = getEnvironmentID(api, name);
  if (lookupErr) {
    messages << "Error - " << lookupErr->Text();
    return {{}, "", "", lookupErr};
  }
  client::IDRead record{id, {}, std::nullopt};
  record.options.Fields = {"name",          "createdBy",    "createdOn",    "modifiedOn",
                           "resourceQuota", "used",         "hard",         "status",
                           "state",         "applications", "namespaceName"};
  record.options.Mode = client::OutputModeExportDetails;
  const client::IDRead alarms{id, {}, "currentAlarmSummary"};
  EnvironmentRead read;
  if (maxParallel > 1) {
    std::vector<client::IDReadResult> results = api.GetByIDs({record, alarms}, maxParallel);
    read.err = results[0].object.err;
    if (!read.err) {
      read.environment = std::move(results[0].object.object);
      read.err = takeAlarms(std::move(results[1].answer), read);
    }
  } else {
    // One after the other: the alarm summary is asked for only once the record is in.
    auto [environment, recordErr] = api.Get(*id, record.options);
    read.err = recordErr;
    if (!read.err) {
      read.environment = std::move(environment);
      read.err = takeAlarms(api.GetURLWithID(*id, *alarms.path), read);
    }
  }
  if (read.err) messages << "Error - " << read.err->Text();
  return read;
}

// The document of one environment: the record as read, with the alarm summary answer as
// its member "currentAlarmSummary". Nothing is printed when a read fails.
Err printEnvironmentDocument(cli::Command& cmd, client::Client& api, const std::string& name) {
  EnvironmentRead read = readEnvironment(api, name, documentMessages(cmd));
  if (read.err) return read.err;
  // getAlarmSummary has read the body as one JSON object.
  read.environment["currentAlarmSummary"] = json::Parse(read.alarmsBody).value;
  printDocument(cmd, read.environment);
  return nullptr;
}

// The report: Name, Created and Alarms; the quota lines; the applications table indented
// one level. Nothing of it is printed when a read fails.
Err getEnvironmentDetails(client::Client& api, const std::string& name, std::ostream& out) {
  const EnvironmentRead read = readEnvironment(api, name, out);
  if (read.err) return read.err;
  const json::JSONObject& environment = read.environment;

  auto report = jsontabwriter::NewReportWriter(environment, out);
  report->Write(0, "Name", nullptr, {"name"});
  report->WriteStringVal(0, "Created",
                         "by " + memberText(member(&environment, "createdBy")) + " on " +
                             jsontabwriter::DateFormatter.Apply(member(&environment, "createdOn")));
  report->WriteStringVal(0, "Alarms", read.alarms);
  report->Flush();

  writeQuotas(*report, environment);
  const std::vector<json::JSONObject> applications =
      extractCollection(member(&environment, "applications"));
  report->Write(0, "Applications", nullptr);
  report->Flush();
  writeApplicationsTable(applications, 1, out);
  return nullptr;
}

Err getRunningApplications(client::Client& api, std::ostream& out) {
  auto table = jsontabwriter::NewWriter(out);
  applicationsTable(*table, 0);
  return writeListing(api, "applications", {{"name", "createdBy", "modifiedOn", "state"}, {}},
                      *table, out);
}

// Every object of the collection across the environments service. Last Modified shows the
// member as it came (no date formatter), unlike the other tables of the command.
Err getRunningComponents(client::Client& api, const std::string& collection, std::ostream& out) {
  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Name", "Created By", "Last Modified"})
      .Fields({"name", "createdBy", "modifiedOn"});
  return writeListing(api, collection, {{"name", "createdBy", "modifiedOn"}, {}}, *table, out);
}

// A whole listing of the environments service, as the platform sent it.
Err printListingDocument(cli::Command& cmd, client::Client& api, const std::string& collection) {
  auto [objects, err] = api.GetCollection(client::ServiceEnvironments, collection, {});
  if (err) return failedTo(documentMessages(cmd), "get " + collection, err);
  printDocument(cmd, listOf(std::move(objects)));
  return nullptr;
}

// The reads of runEnvironmentGet, printed as a document.
Err printEnvironmentGetDocument(cli::Command& cmd, client::Client& api, const cli::Args& args) {
  if (args.empty()) return printListingDocument(cmd, api, "environments");
  if (args.size() == 1) return printEnvironmentDocument(cmd, api, args[0]);
  const std::string collection = normalizeEnvironmentResource(args[0]);
  if (collection == "environments" || collection == "applications" ||
      isEnvironmentComponent(collection)) {
    return printListingDocument(cmd, api, collection);
  }
  return nullptr;  // no kind: nothing read, nothing printed
}

// No argument: the environments. One: the report on the environment of that name. Two or
// more: the kind of object the first names (the others are not read); a first word that
// names no kind prints nothing and succeeds.
Err runEnvironmentGet(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (printsDocument()) return printEnvironmentGetDocument(cmd, *api, args);
  if (args.empty()) return getRunningEnvironments(*api, out);
  if (args.size() == 1) return getEnvironmentDetails(*api, args[0], out);
  const std::string collection = normalizeEnvironmentResource(args[0]);
  if (collection == "environments") return getRunningEnvironments(*api, out);
  if (collection == "applications") return getRunningApplications(*api, out);
  if (isEnvironmentComponent(collection)) return getRunningComponents(*api, collection, out);
  return nullptr;
}

}  // namespace

AlarmSummary getAlarmSummary(std::string_view body) {
  json::ParseResult parsed = json::Parse(body);
  if (parsed.err) return {"", parsed.err};
  if (!parsed.value.is_object()) {
    return {"", NewError("cannot decode the alarm summary: the answer is not an object")};
  }
  const json::JSONValue* counts = member(member(&parsed.value, "categoryCounts"), "Environments");
  for (const char* severity : {"critical", "major", "minor"}) {
    const long long count = alarmCount(member(counts, severity));
    if (count == 1) return {std::string("1 ") + severity + " alarm", nullptr};
    if (count >= 2) return {std::to_string(count) + " " + severity + " alarms", nullptr};
  }
  return {"", nullptr};
}

std::vector<json::JSONObject> extractCollection(const json::JSONValue* value) {
  std::vector<json::JSONObject> objects;
  if (value == nullptr || !value->is_array()) {
    if (value != nullptr) VLOG(1) << "Not a list of objects: " << json::Text(*value);
    return objects;
  }
  for (const json::JSONValue& element : *value) {
    if (element.is_object()) {
      objects.push_back(element);
    } else {
      VLOG(1) << "Not an object in a list of objects: " << json::Text(element);
    }
  }
  return objects;
}

void addEnvironmentGet(cli::Command& environmentsCmd) {
  cli::Command& envGetCmd =
      environmentsCmd.AddCommand("get <name> [resource or path]", "Retrieve environment data");
  envGetCmd.run = runEnvironmentGet;  // any number of arguments
  addOutputFlag(envGetCmd);
}

}  // namespace kelv::cmd
