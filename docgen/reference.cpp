// The command reference made from a command tree: one page per command, written as a
// manual page (roff, man(7) macros) or as Markdown, from the same content.
#include "docgen/reference.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace kelv::docgen {
namespace {

// The content of a page, independent of how it is written.
struct Block {
  // Both renderers switch on this kind. Paragraph and Code carry their content in text alone; Item
  // uses term as well, and link when the term has a page.
  enum class Kind { Paragraph, Code, Item };
  Kind kind = Kind::Paragraph;
  std::string term;  // Item: the term, shown in bold (or as code)
  std::string link;  // Item: the page the term names, when it names one
  std::string text;
};
// The heading is stored in capitals, as a manual page shows it; renderMarkdown lowers it for its
// own output. A section with no blocks still gets its heading written, so a builder that wants
// none must not add the section.
struct Section {
  std::string heading;
  std::vector<Block> blocks;
};
struct Content {
  std::string name;     // kelv-catalogs-get
  std::string path;     // kelv catalogs get
  std::string summary;  // the short help
  std::vector<Section> sections;
  // Kept apart from the sections because the two formats join and link these names differently.
  std::vector<std::string> seeAlso;  // page names
};

Block paragraph(std::string text) { return {Block::Kind::Paragraph, "", "", std::move(text)}; }
Block code(std::string text) { return {Block::Kind::Code, "", "", std::move(text)}; }
Block item(std::string term, std::string text, std::string link = "") {
  return {Block::Kind::Item, std::move(term), std::move(link), std::move(text)};
}

// The cast to unsigned char is needed because isspace is undefined for negative char values, which
// UTF-8 bytes can be. In a text of blanks alone begin reaches end, and the result is empty.
std::string trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The same name serves as the page's file name, as the link in the parent's COMMANDS and in the
// SEE ALSO lists, so going through this function keeps links and files in step.
std::string pageName(const cli::Command& cmd) {
  std::string name = cmd.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// Paragraphs of a text: blank lines separate them. A paragraph whose lines after the first
// are indented (a list typed into a help text) keeps its line breaks, as a code block.
std::vector<Block> paragraphs(const std::string& text) {
  std::vector<Block> blocks;
  std::istringstream lines(text);
  std::string line, current;
  bool indented = false;
  // Ends the paragraph collected so far and resets the state for the next one. An empty current
  // adds nothing, so several blank lines in a row, or a text that is empty, produce no empty
  // blocks.
  auto flush = [&] {
    if (!trim(current).empty()) blocks.push_back(indented ? code(current) : paragraph(current));
    current.clear();
    indented = false;
  };
  while (std::getline(lines, line)) {
    if (trim(line).empty()) {
      flush();
      continue;
    }
    // The first line never sets the flag, and one later line starting with a space is enough to
    // make the whole paragraph code. "Kinds:\n  a\n  b" becomes one code block of three lines.
    // Calling front() needs no check here, as blank lines were dealt with above.
    if (!current.empty()) {
      if (line.front() == ' ') indented = true;
      current += "\n";
    }
    current += line;
  }
  // The last paragraph usually has no blank line after it, so it is still pending when the input
  // ends.
  flush();
  // Unindented lines of one paragraph are one flowing text.
  for (Block& block : blocks) {
    // This waits until the paragraphs are complete, because a later indented line can still turn
    // one into code, where the line breaks must stay. "one\ntwo" becomes "one two".
    if (block.kind == Block::Kind::Paragraph)
      std::replace(block.text.begin(), block.text.end(), '\n', ' ');
  }
  return blocks;
}

// For a text flag "0" and "false" are real values worth showing, so only the empty text counts as
// no default. For the other kinds those two spellings count as none too.
bool isZeroDefault(const cli::Flag& flag) {
  if (flag.kind == cli::FlagKind::String) return flag.defValue.empty();
  return flag.defValue.empty() || flag.defValue == "false" || flag.defValue == "0";
}

// A text flag output with the shorthand o gives the term "-o, --output string". A switch takes no
// value, so its type is left out.
Block flagItem(const cli::Flag& flag) {
  std::string term =
      flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
  if (flag.kind != cli::FlagKind::Bool && !flag.typeName.empty()) term += " " + flag.typeName;
  std::string text = flag.usage;
  if (!isZeroDefault(flag)) {
    text += flag.kind == cli::FlagKind::String ? " (default " + cli::Quote(flag.defValue) + ")"
                                               : " (default " + flag.defValue + ")";
  }
  // The full stop is added unless the usage already ends with one, so "json or yaml" becomes "json
  // or yaml. Not shown by --help."
  if (flag.hidden)
    text += (!text.empty() && text.back() == '.' ? "" : ".") + std::string(" Not shown by --help.");
  return item(term, text);
}

// The list is taken by value, so sorting reorders a copy of the pointers and leaves the flag set's
// own order alone.
std::vector<const cli::Flag*> sortedByName(std::vector<const cli::Flag*> flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const cli::Flag* a, const cli::Flag* b) { return a->name < b->name; });
  return flags;
}

// The command's own options (its local and persistent ones) and those it inherits; the
// hidden options of the root (the logging options) are left to the root's page.
struct FlagLists {
  // Borrowed pointers: the flags belong to the command tree, which must outlive these lists.
  std::vector<const cli::Flag*> own, inherited;
};
// One set of names covers both loops, and the first flag seen under a name wins. The command's own
// flags come first, then those of the nearest parent and so on upwards, so a flag that redefines
// an inherited one is listed once, among the command's own.
FlagLists flagLists(cli::Command& cmd) {
  FlagLists lists;
  std::set<std::string> names;
  for (cli::FlagSet* set : {&cmd.Flags(), &cmd.PersistentFlags()}) {
    for (const auto& flag : set->All()) {
      if (names.insert(flag->name).second) lists.own.push_back(flag.get());
    }
  }
  for (cli::Command* p = cmd.Parent(); p != nullptr; p = p->Parent()) {
    for (const auto& flag : p->PersistentFlags().All()) {
      // The skip applies to the root alone; a hidden persistent flag of a group in between is
      // still listed. On the root's own page this loop does not run, so the root's hidden flags
      // appear there among its own.
      if (flag->hidden && p->Parent() == nullptr) continue;
      if (names.insert(flag->name).second) lists.inherited.push_back(flag.get());
    }
  }
  lists.own = sortedByName(lists.own);
  lists.inherited = sortedByName(lists.inherited);
  return lists;
}

// What the command's help shows above its usage: a custom help's own text, or the long or
// short help.
std::string helpDescription(cli::Command& root, const cli::Command& cmd) {
  cli::Args args;
  // Walking upwards meets the words in reverse, so each goes in at the front: for kelv catalogs
  // get the arguments become catalogs, get, --help. The root's own name is left out, as Execute
  // starts below it.
  for (const cli::Command* c = &cmd; c->Parent() != nullptr; c = c->Parent()) {
    args.insert(args.begin(), c->Name());
  }
  args.push_back("--help");
  // The run gets an empty input and private buffers, so the help text can be read back from out
  // and does not reach the terminal.
  std::istringstream in;
  std::ostringstream out, err;
  cli::IO io{in, out, err};
  root.Execute(args, io);
  const std::string text = out.str();
  // The cut is at the first "Usage:", so a help text that used that word in its description would
  // lose the rest. Without the word the whole output is kept.
  const std::size_t usage = text.find("Usage:");
  return trim(usage == std::string::npos ? text : text.substr(0, usage));
}

// The text is fixed and the same on each page, whatever the command; it has to be kept in step by
// hand with what the program reads.
Section environmentSection() {
  Section s{"ENVIRONMENT", {}};
  auto add = [&s](const char* name, const char* text) { s.blocks.push_back(item(name, text)); };
  add("KELVORA_URL", "The platform address, when --url is not given (URL is read first).");
  add("KELVORA_TOKEN", "The API token, when --token is not given (TOKEN is read first).");
  add("URL, TOKEN", "Read before KELVORA_URL and KELVORA_TOKEN.");
  add("KELVORA_INSECURE_CONNECTION",
      "true accepts a server certificate that cannot be verified, as --insecure does.");
  add("KELVORA_CONFIG",
      "The configuration file, when set and not empty, in place of $HOME/.kelvora/config: one "
      "file per account (KELVORA_CONFIG=~/.kelvora/staging kelv login).");
  add("KELVORA_TOKEN_SEALING_KEY",
      "64 hexadecimal characters: the key that seals the token in the configuration file, in "
      "place of the one the build was given.");
  add("KUBECONFIG",
      "The kubeconfig file of the kubeconfig commands and of environments create and delete: "
      "the first path of the list, when --file is not given.");
  add("KELVORA_CONNECT_TIMEOUT",
      "Whole seconds: a lower limit for connecting than the default 30.");
  add("KELVORA_STALL_TIMEOUT",
      "Whole seconds: a lower limit than the default 60 for a transfer that moves less than "
      "one byte a second.");
  add("KELVORA_MAX_RESPONSE_BYTES",
      "The largest response accepted (default 1 GiB); a larger one ends the request with an "
      "error.");
  add("KELVORA_MAX_PARALLEL_REQUESTS",
      "1 to 16 (default 1): how many reads that need only an identifier already known run at "
      "once: the two relations of every host cluster in clusters get, the record and the alarm "
      "summary of environments get NAME. What is printed, and the exit status, stay those of "
      "the reads made one after the other. Worth setting for large fleets and distant "
      "platforms: with 20 ms to the platform, environments get NAME takes two round trips "
      "instead of three (44 ms instead of 64 ms measured with 8).");
  add("http_proxy, https_proxy, all_proxy, no_proxy",
      "The proxy of each scheme and the hosts, domains and networks reached directly (or "
      "their upper-case forms; the lower-case one wins).");
  add("SSL_CERT_FILE, SSL_CERT_DIR",
      "Certificate authorities to verify https servers with, in place of the system's.");
  add("HOME", "Where the configuration file and the kubeconfig file are found by default.");
  return s;
}

Section filesSection() {
  Section s{"FILES", {}};
  s.blocks.push_back(item("$HOME/.kelvora/config",
                          "The configuration file that kelv login writes (address, e-mail and "
                          "the sealed token), mode 0600 in a directory of mode 0700; "
                          "KELVORA_CONFIG names another."));
  s.blocks.push_back(item("$HOME/.kube/config",
                          "The kubeconfig file, unless --file or KUBECONFIG names another; "
                          "changed under the lock FILE.lock that kubectl takes too."));
  return s;
}

Section exitStatusSection() {
  Section s{"EXIT STATUS", {}};
  s.blocks.push_back(item("0", "Success, or the help was shown."));
  s.blocks.push_back(item("1", "The command failed, or its options or arguments are wrong."));
  s.blocks.push_back(
      item("2",
           "A logging option is wrong, or an option came before the first command word "
           "(kelv --help)."));
  return s;
}

// The subcommands that get a page, by name as the help lists them: the built-in help is
// neither available nor hidden, and a name starting with "__" is the shell scripts' own.
std::vector<cli::Command*> documentedChildren(const cli::Command& cmd) {
  std::vector<cli::Command*> children;
  for (const auto& child : cmd.Commands()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool shellsOwn = child->Name().rfind("__", 0) == 0;
    if (child->IsAvailableCommand() || (child->hidden && !shellsOwn))
      children.push_back(child.get());
  }
  std::stable_sort(
      children.begin(), children.end(),
      [](const cli::Command* a, const cli::Command* b) { return a->Name() < b->Name(); });
  return children;
}

// Builds the page once for both formats; the order in which sections are added here is the order
// in which they are printed. The root is passed along because the description comes from running
// its help, and its name appears in the text.
Content content(cli::Command& root, cli::Command& cmd, const Notes& notes) {
  Content page{pageName(cmd), cmd.CommandPath(), cmd.shortHelp, {}, {}};
  const bool isRoot = cmd.Parent() == nullptr;

  Section synopsis{"SYNOPSIS", {}};
  std::string lines;
  // A command that both runs and has subcommands gets two synopsis lines, its own use line first.
  // A pure group gets just the second, such as "kelv catalogs COMMAND [flags]".
  if (cmd.Runnable()) lines = cmd.UseLine();
  if (cmd.HasAvailableSubCommands()) {
    lines += (lines.empty() ? "" : "\n") + cmd.CommandPath() + " COMMAND [flags]";
  }
  synopsis.blocks.push_back(code(lines));
  page.sections.push_back(synopsis);

  Section description{"DESCRIPTION", paragraphs(helpDescription(root, cmd))};
  for (Block& block : paragraphs(notes.description)) description.blocks.push_back(block);
  if (!cmd.aliases.empty()) {
    std::string names;
    for (const std::string& alias : cmd.aliases) {
      // Each alias is stored as " th,", and searching with the space and the comma matches whole
      // names: "t" is not found in " th,". The command's own name may be among its aliases and is
      // skipped. With things and th for the command things, names is " th,", and dropping the last
      // comma gives "Also called: th."
      if (alias == cmd.Name() || names.find(" " + alias + ",") != std::string::npos) continue;
      names += " " + alias + ",";
    }
    if (!names.empty()) {
      names.pop_back();
      description.blocks.push_back(paragraph("Also called:" + names + "."));
    }
  }
  if (cmd.hidden)
    description.blocks.push_back(paragraph("This command is not listed by the help."));
  if (!isRoot) {
    description.blocks.push_back(
        paragraph("Its options, the global ones too, follow the command words (" +
                  cmd.CommandPath() + " -v 3), never precede them."));
  }
  page.sections.push_back(description);

  const std::vector<cli::Command*> children = documentedChildren(cmd);
  if (!children.empty()) {
    Section commands{"COMMANDS", {}};
    for (const cli::Command* child : children) {
      const std::string note = child->hidden ? " (not listed by the help)" : "";
      commands.blocks.push_back(item(child->Name(), child->shortHelp + note, pageName(*child)));
    }
    page.sections.push_back(commands);
  }

  const FlagLists flags = flagLists(cmd);
  Section options{"OPTIONS", {}};
  for (const cli::Flag* flag : flags.own) options.blocks.push_back(flagItem(*flag));
  if (!options.blocks.empty()) page.sections.push_back(options);
  Section global{"GLOBAL OPTIONS", {}};
  for (const cli::Flag* flag : flags.inherited) global.blocks.push_back(flagItem(*flag));
  // The test comes before the note is added, so a command without inherited options, the root for
  // one, gets no section holding the note alone.
  if (!global.blocks.empty()) {
    global.blocks.push_back(
        paragraph("The hidden options of " + root.Name() + "(1) are accepted too."));
    page.sections.push_back(global);
  }

  page.sections.push_back(environmentSection());
  page.sections.push_back(filesSection());
  page.sections.push_back(exitStatusSection());

  Section examples{"EXAMPLES", {}};
  for (const Example& example : notes.examples) {
    examples.blocks.push_back(paragraph(example.caption));
    examples.blocks.push_back(code(example.command));
  }
  // A hidden output flag counts too. A group that cannot run gets no such example even when the
  // flag can be looked up on it. The short form is preferred when there is one: "app things get -o
  // json | jq ."
  if (const cli::Flag* output = cmd.LookupFlag("output"); output != nullptr && cmd.Runnable()) {
    const std::string option = output->shorthand.empty() ? "--output" : "-" + output->shorthand;
    examples.blocks.push_back(paragraph("The objects as the platform sent them, for a script."));
    examples.blocks.push_back(code(cmd.CommandPath() + " " + option + " json | jq ."));
  }
  page.sections.push_back(examples);

  if (cmd.Parent() != nullptr) page.seeAlso.push_back(pageName(*cmd.Parent()));
  for (const cli::Command* child : children) page.seeAlso.push_back(pageName(*child));
  // This name comes from no command of the tree, so renderMarkdown has to recognise it and write
  // it without a link to a page.
  if (isRoot) page.seeAlso.push_back("kelvora-emulator");
  return page;
}

// Roff.

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Escaping goes line by line because RoffEscape guards the start of its input only, while roff
// looks for requests at the start of each line. Every line ends with a newline, so a macro added
// next starts on a line of its own.
std::string roffText(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) out += RoffEscape(line) + "\n";
  return out;
}

std::string roffBlock(const Block& block) {
  switch (block.kind) {
    case Block::Kind::Paragraph: return ".PP\n" + roffText(block.text);
    // The .nf and .fi pair switches line filling off and on again, which keeps the line breaks of
    // the code; .RS and .RE must stay paired as well, or the indent would carry on into later
    // blocks.
    case Block::Kind::Code: return ".PP\n.RS 4\n.nf\n" + roffText(block.text) + ".fi\n.RE\n";
    case Block::Kind::Item: {
      // The font changes are added after escaping; put in before, their backslashes would be
      // escaped and printed as text.
      std::string term = "\\fB" + RoffEscape(block.term) + "\\fR";
      if (!block.link.empty()) term += " (" + RoffEscape(block.link) + "(1))";
      return ".TP\n" + term + "\n" + roffText(block.text);
    }
  }
  return "";
}

std::string renderMan(const Content& page, const std::string& version) {
  // The third argument of .TH, the date, is left empty, so a page holds no build date.
  std::string out =
      ".TH \"" + upper(page.name) + "\" \"1\" \"\" \"kelv " + version + "\" \"kelv manual\"\n";
  // Tools such as whatis read this line, and expect the name, an escaped hyphen and the summary.
  out += ".SH NAME\n" + RoffEscape(page.name) + " \\- " + RoffEscape(page.summary) + "\n";
  for (const Section& section : page.sections) {
    out += ".SH \"" + section.heading + "\"\n";
    for (const Block& block : section.blocks) out += roffBlock(block);
  }
  if (!page.seeAlso.empty()) {
    out += ".SH \"SEE ALSO\"\n";
    std::string line;
    for (const std::string& name : page.seeAlso) {
      line += (line.empty() ? "" : ",\n") + ("\\fB" + RoffEscape(name) + "\\fR(1)");
    }
    out += line + "\n";
  }
  return out;
}

// Markdown.

// Text that Markdown would otherwise read as markup: * _ ` < > [ ] \ escaped.
std::string markdownText(const std::string& text) {
  std::string out;
  // Going character by character keeps the added backslashes from being escaped again. "Get
  // *things*" becomes "Get \*things\*".
  for (char c : text) {
    if (std::string_view("\\`*_[]<>").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string markdownCode(const std::string& text) {
  const std::string fence = text.find("``") == std::string::npos ? "`" : "``";
  const std::string pad = !text.empty() && (text.front() == '`' || text.back() == '`') ? " " : "";
  return fence + pad + text + pad + fence;
}

std::string markdownBlock(const Block& block) {
  switch (block.kind) {
    case Block::Kind::Paragraph: return markdownText(block.text) + "\n\n";
    // Text inside a fence is literal, so it must not be escaped: backslashes added here would be
    // shown.
    case Block::Kind::Code: return "```\n" + block.text + "\n```\n\n";
    case Block::Kind::Item: {
      const std::string term = block.link.empty()
                                   ? markdownCode(block.term)
                                   : "[" + markdownText(block.term) + "](" + block.link + ".md)";
      // An item ends with a single newline, so consecutive items form one list. The blank line
      // after the list is left to renderMarkdown.
      return "- " + term + ": " + markdownText(block.text) + "\n";
    }
  }
  return "";
}

std::string renderMarkdown(const Content& page) {
  std::string out = "# " + page.path + "\n\n" + markdownText(page.summary) + "\n";
  for (const Section& section : page.sections) {
    std::string heading = section.heading;
    // Letters that follow a space or start the heading stay capital: "EXIT STATUS" becomes "Exit
    // Status". The test on the previous character is unaffected by the change in place, since
    // lowering never creates or removes a space.
    for (std::size_t i = 1; i < heading.size(); ++i) {
      if (heading[i - 1] != ' ') heading[i] = static_cast<char>(std::tolower(heading[i]));
    }
    out += "\n## " + heading + "\n\n";
    std::string body;
    // Starting with Paragraph means that a section opening with an item gets no extra blank line.
    Block::Kind last = Block::Kind::Paragraph;
    for (const Block& block : section.blocks) {
      // A list ends with a blank line before what follows it.
      if (last == Block::Kind::Item && block.kind != Block::Kind::Item) body += "\n";
      body += markdownBlock(block);
      last = block.kind;
    }
    while (!body.empty() && body.back() == '\n') body.pop_back();
    // Paragraphs end with two newlines and items with one; with the trailing ones removed, each
    // section ends with exactly one, and the newline before the next heading makes the blank line.
    out += body + "\n";
  }
  if (!page.seeAlso.empty()) {
    out += "\n## See also\n\n";
    for (const std::string& name : page.seeAlso) {
      std::string shown = name;
      std::replace(shown.begin(), shown.end(), '-', ' ');
      if (name == "kelvora-emulator") {
        out += "- kelvora-emulator(1), the local stand-in for the platform\n";
      } else {
        out += "- [" + shown + "](" + name + ".md)\n";
      }
    }
  }
  return out;
}

// Adds a command before its children, so the pages run in tree order with siblings by name.
void collect(cli::Command& cmd, std::vector<cli::Command*>& out) {
  out.push_back(&cmd);
  for (cli::Command* child : documentedChildren(cmd)) collect(*child, out);
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only an original leading character can match here, as replaced ones begin with a backslash.
  // The zero-width \& keeps it off the line start: ".TH x" becomes "\&.TH x", while " .x" needs
  // nothing.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::vector<cli::Command*> DocumentedCommands(cli::Command& root) {
  std::vector<cli::Command*> commands;
  collect(root, commands);
  return commands;
}

Pages RenderPages(cli::Command& root, const NotesTable& notes, Format format,
                  const std::string& version) {
  Pages result;
  // The help command and every -h/--help are added as a run adds them.
  {
    std::istringstream in;
    std::ostringstream out, err;
    cli::IO io{in, out, err};
    // This has to come before the walk below, which must see the tree complete. The printed help
    // is dropped with the buffers.
    root.Execute({"--help"}, io);
  }
  for (cli::Command* cmd : DocumentedCommands(root)) {
    const auto found = notes.find(cmd->CommandPath());
    if (found == notes.end() || found->second.examples.empty()) {
      // Pages already rendered are thrown away, so the caller gets either the full set or an error
      // with no pages, not a partial reference.
      result.pages.clear();
      result.err = NewError("no examples for " + cli::Quote(cmd->CommandPath()) + " in the notes");
      return result;
    }
    const Content page = content(root, *cmd, found->second);
    result.pages.push_back(
        {page.name, format == Format::Man ? renderMan(page, version) : renderMarkdown(page)});
  }
  return result;
}

}  // namespace kelv::docgen
