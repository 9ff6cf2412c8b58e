/*
 * Renders the pages of a small command tree in both formats and looks for exact fragments in the
 * output. Each rendering case builds its own Tree, since rendering runs the root command, and
 * passes it to RenderPages with the shared notes, which must hold an example for each documented
 * command. The page helper then picks one page by name. The escaping of roff lines is also checked
 * on its own, with a table of inputs that needs no tree.
 */
#include "docgen/reference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kelv::docgen {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// app (--url), things (alias th): get (a hidden --output, a long help that would read as
// roff requests), hidden completion, hidden __complete.
struct Tree {
  std::unique_ptr<cli::Command> root = std::make_unique<cli::Command>("app", "the app");
  // The flags are given the addresses of these members, so a Tree has to stay where it was built.
  std::string url, file, output;
  bool logToStderr = false;
  Tree() {
    root->PersistentFlags().String(&url, "url", "", "https://x", "the address");
    // Hidden and persistent on the root: the one combination that is left out of the pages of
    // other commands. The hidden output flag below is local, and must be shown.
    root->PersistentFlags().Bool(&logToStderr, "logtostderr", "", false, "log").hidden = true;
    cli::Command& things = root->AddCommand("things", "Manage things");
    // The command's own name is among the aliases on purpose of the check that "Also called" lists
    // th alone.
    things.aliases = {"things", "th"};
    cli::Command& get = things.AddCommand("get <name>", "Get *things*");
    // Both paragraphs begin with a character that roff would take for a request. The last two
    // lines are not indented, so they are joined into one before escaping.
    get.longHelp = ".so /etc/passwd is read\n\n'quoted\nback\\slash and a-b";
    get.run = [](cli::Command&, const cli::Args&) { return Err(); };
    get.Flags().String(&file, "file", "f", "", "the file");
    get.Flags().String(&output, "output", "o", "", "json or yaml").hidden = true;
    for (const char* use : {"completion", "__complete"}) {
      cli::Command& hidden = root->AddCommand(use, "hidden");
      hidden.hidden = true;
      hidden.run = [](cli::Command&, const cli::Args&) { return Err(); };
    }
  }
};

// There is no entry for __complete, so rendering would fail with an error if that command were
// ever counted as documented.
const NotesTable kNotes = {
    {"app", {"", {{"Run it.", "app things get a"}}}},
    {"app things", {"", {{"List.", "app things get a"}}}},
    {"app things get", {"More about *get*.", {{"Get one.", "app things get a"}}}},
    {"app completion", {"", {{"Load.", "app completion"}}}},
};

const Page& page(const Pages& pages, const std::string& name) {
  for (const Page& p : pages.pages) {
    if (p.name == name) return p;
  }
  // Static, so that the reference returned is still valid after a miss: ADD_FAILURE records the
  // failure but lets the test go on.
  static const Page none{};
  ADD_FAILURE() << "no page " << name;
  return none;
}

TEST(Reference, PagesForTheListedAndHiddenCommandsButNotTheShellsOrHelp) {
  Tree tree;
  const Pages pages = RenderPages(*tree.root, kNotes, Format::Man, "1.2.3");
  ASSERT_EQ(pages.err, nullptr);
  std::vector<std::string> names;
  for (const Page& p : pages.pages) names.push_back(p.name);
  // ElementsAre checks the order as well: completion was added after things but sorts before it,
  // and get follows its parent.
  EXPECT_THAT(names,
              ::testing::ElementsAre("app", "app-completion", "app-things", "app-things-get"));
}

TEST(Reference, ManPageEscapesTextAndDescribesHiddenOptions) {
  Tree tree;
  const Pages pages = RenderPages(*tree.root, kNotes, Format::Man, "1.2.3");
  ASSERT_EQ(pages.err, nullptr);
  const std::string& text = page(pages, "app-things-get").text;
  EXPECT_THAT(text, HasSubstr(".TH \"APP-THINGS-GET\" \"1\" \"\" \"kelv 1.2.3\" \"kelv manual\"\n"
                              ".SH NAME\napp\\-things\\-get \\- Get *things*\n"));
  EXPECT_THAT(text,
              HasSubstr(".SH \"SYNOPSIS\"\n.PP\n.RS 4\n.nf\napp things get <name> [flags]\n"));
  // No line of the help may become a request.
  EXPECT_THAT(text, HasSubstr("\\&.so /etc/passwd"));
  EXPECT_THAT(text, HasSubstr("\\&'quoted"));
  EXPECT_THAT(text, HasSubstr("back\\eslash and a\\-b"));
  // The newline matters: the text itself is on the page, but must not stand at the start of a
  // line.
  EXPECT_THAT(text, Not(HasSubstr("\n.so")));
  EXPECT_THAT(text, HasSubstr(".TP\n\\fB\\-o, \\-\\-output string\\fR\n"));
  EXPECT_THAT(text, HasSubstr("json or yaml. Not shown by \\-\\-help.\n"));
  EXPECT_THAT(text, HasSubstr("\\fB\\-\\-url string\\fR\nthe address (default \"https://x\")\n"));
  // The root's hidden options are described on the root's page alone.
  EXPECT_THAT(text, Not(HasSubstr("logtostderr")));
  EXPECT_THAT(page(pages, "app").text,
              HasSubstr("\\fB\\-\\-logtostderr\\fR\nlog. Not shown by \\-\\-help.\n"));
  // Tree defines no help flag; this one is there because rendering runs the help.
  EXPECT_THAT(text, HasSubstr("\\fB\\-h, \\-\\-help\\fR\nhelp for get\n"));
  // An option that prints for scripts gets an example of its own.
  EXPECT_THAT(text, HasSubstr("app things get \\-o json | jq .\n"));
  EXPECT_THAT(text, HasSubstr(".SH \"SEE ALSO\"\n\\fBapp\\-things\\fR(1)\n"));

  const std::string& group = page(pages, "app-things").text;
  EXPECT_THAT(group, HasSubstr(".TP\n\\fBget\\fR (app\\-things\\-get(1))\nGet *things*\n"));
  EXPECT_THAT(group, HasSubstr("Also called: th.\n"));
  EXPECT_THAT(page(pages, "app-completion").text, HasSubstr("not listed by the help"));
  EXPECT_THAT(
      page(pages, "app").text,
      HasSubstr("\\fBcompletion\\fR (app\\-completion(1))\nhidden (not listed by the help)\n"));
}

TEST(Reference, MarkdownEscapesMarkupAndLinksPages) {
  Tree tree;
  const Pages pages = RenderPages(*tree.root, kNotes, Format::Markdown, "1.2.3");
  ASSERT_EQ(pages.err, nullptr);
  const std::string& text = page(pages, "app-things-get").text;
  EXPECT_THAT(text, HasSubstr("# app things get\n\nGet \\*things\\*\n"));
  EXPECT_THAT(text, HasSubstr("More about \\*get\\*."));
  EXPECT_THAT(text, HasSubstr("## Synopsis\n\n```\napp things get <name> [flags]\n```\n"));
  EXPECT_THAT(text, HasSubstr("- `-o, --output string`: json or yaml. Not shown by --help.\n"));
  // The version belongs to the manual page header, so Markdown must not contain it.
  EXPECT_THAT(text, Not(HasSubstr("1.2.3")));
  EXPECT_THAT(page(pages, "app-things").text,
              HasSubstr("- [get](app-things-get.md): Get \\*things\\*\n"));
}

TEST(Reference, ACommandWithoutExamplesIsAnError) {
  Tree tree;
  NotesTable notes = kNotes;
  // This command comes last in the walk, so the other pages have been rendered by the time the
  // error is found; the final check shows that they are dropped.
  notes.erase("app things get");
  const Pages pages = RenderPages(*tree.root, notes, Format::Man, "1");
  ASSERT_NE(pages.err, nullptr);
  EXPECT_EQ(pages.err->Text(), "no examples for \"app things get\" in the notes");
  EXPECT_TRUE(pages.pages.empty());
}

TEST(Reference, RoffEscape) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The " .x" case is unchanged because a dot after a space does not start a request.
  const Case cases[] = {
      {"plain", "plain"}, {"--url", "\\-\\-url"}, {".TH x", "\\&.TH x"},
      {"'br", "\\&'br"},  {"a\\b", "a\\eb"},      {" .x", " .x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RoffEscape(c.in), c.out);
  }
}

}  // namespace
}  // namespace kelv::docgen
