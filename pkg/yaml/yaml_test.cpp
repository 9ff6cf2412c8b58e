/*
 * Checks the YAML reader and writer mainly by exact comparison of emitted text, parsed trees,
 * event sequences and error messages. Expected trees are mostly written as JSON and read by
 * fromJSON, while mustParse reads the YAML side and records a failure if there is an error. Round
 * trips send awkward texts through Emit and back through Parse, and one test has the real kubectl
 * read an emitted kubeconfig. The limit tests build their input at run time, sized to fall just
 * inside or just over the nesting and alias budgets. The tests share helpers but no changing
 * state, so they can run in any order.
 */
#include "pkg/yaml/yaml.h"

#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelv::yaml {
namespace {

using json::JSONValue;

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
// function returning JSONValue cannot do. After an error the test is marked as failed but still
// goes on with whatever value Parse gave.
JSONValue mustParse(std::string_view text) {
  ParseResult result = Parse(text);
  EXPECT_EQ(result.err, nullptr) << (result.err ? result.err->Text() : "");
  return result.value;
}

// JSON is only the notation for expected trees here. An error in such a literal fails the test at
// this point instead of showing up as a puzzling mismatch later.
JSONValue fromJSON(std::string_view text) {
  json::ParseResult result = json::Parse(text);
  EXPECT_EQ(result.err, nullptr) << (result.err ? result.err->Text() : "");
  return result.value;
}

// Valid padded base64 of about `length` characters, as certificate data looks.
std::string base64Like(std::size_t length) {
  // The index mixes i * 7 with i / 3, so the text varies but is the same on every run and expected
  // outputs can embed it.
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Adds a multiple of four characters plus one, and the closing "A==" fills the last group of
  // four. For 3000 that is 3001 + 3 = 3004 characters. The 'A' stands for zero bits, so the bits
  // that padding leaves over are zero, and a reader that decodes and encodes the data again gets
  // the same text.
  for (std::size_t i = 0; i < length / 4 * 4 + 1; ++i)
    text += kAlphabet[(i * 7 + i / 3) % kAlphabet.size()];
  return text + "A==";
}

// Texts that are awkward to write as YAML scalars.
const std::vector<std::string>& trickyTexts() {
  // Built on the first call and handed out by reference afterwards. Each text is also used as a
  // mapping key beside "value" and "list", so neither of those words may be added here, or the
  // document would hold the same key twice.
  static const std::vector<std::string> texts = {
      "",
      " ",
      "  ",
      "a  b",
      "plain",
      "true",
      "True",
      "FALSE",
      "yes",
      "No",
      "on",
      "OFF",
      "y",
      "n",
      "null",
      "Null",
      "~",
      "123",
      "-1",
      "+1",
      "017",
      "0x1F",
      "0o17",
      "0b101",
      "1.5",
      ".5",
      "1.",
      "1e3",
      "1E-2",
      ".inf",
      "-.Inf",
      ".nan",
      "1_000",
      "12:30",
      "1.2.3",
      "2024-01-02",
      "2001-12-14t21:59:43.10-05:00",
      "<<",
      "=",
      "- a",
      "-a",
      "-",
      "--flag",
      "a: b",
      "a:b",
      "a:",
      ":x",
      "?x",
      "? x",
      "a #b",
      "a#b",
      "#x",
      "@x",
      "`x",
      "%x",
      "!x",
      "&x",
      "*x",
      "|",
      ">",
      "'q'",
      "\"q\"",
      "it's",
      "say \"hi\"",
      "a\\b",
      "[a]",
      "{a: b}",
      ",",
      "---",
      "--- a",
      "...",
      " lead",
      "trail ",
      "\ta",
      "a\tb",
      "https://1.2.3.4:6443/path?x=1#frag",
      "héllo ✓ 日本",
      "emoji \U0001F600",
      "\u00a0nbsp",
      "x\ufeff",
      "ctl\x01\x1f\x7f",
      "a\u0085b",
      "a\u2028b\u2029c",
      "\n",
      "\n\n",
      "a\n",
      "a\n\n",
      "a\nb",
      "\na",
      " a\nb",
      "a \nb",
      "a\n b",
      "line1\nline2  \nline3",
      "trailing\n\n\n",
      "a\r\nb",
      "a\rb",
      "tab\n\tindented",
      "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----\n",
      std::string(300, 'k'),
      base64Like(5000)};
  return texts;
}

// The JSON already has its keys in ascending order, so this pins the layout: list dashes stand at
// the column of their key, the empty list and mapping stay on the key's line, and the empty
// current-context is quoted so that it does not read back as null.
TEST(YamlEmit, WritesTheKubeconfigForm) {
  const JSONValue config =
      fromJSON(R"({"apiVersion":"v1","clusters":[{"cluster":{"server":"https://1.2.3.4"},
      "name":"c1"}],"contexts":[],"current-context":"","kind":"Config","preferences":{}})");
  EXPECT_EQ(Emit(config),
            "apiVersion: v1\n"
            "clusters:\n"
            "- cluster:\n"
            "    server: https://1.2.3.4\n"
            "  name: c1\n"
            "contexts: []\n"
            "current-context: \"\"\n"
            "kind: Config\n"
            "preferences: {}\n");
}

// The keys of the literal are out of order on purpose, since the output must be sorted at every
// level. The cluster named "123" must come out quoted, while c1 stays plain.
TEST(YamlEmit, WritesAFullKubeconfigWithLongValuesOnOneLine) {
  const std::string certificate = base64Like(3000);
  JSONValue config = fromJSON(R"({"kind":"Config","apiVersion":"v1","current-context":"dev",
      "clusters":[{"name":"c1","cluster":{"insecure-skip-tls-verify":true,"server":"https://10.0.0.1:6443"}},
                  {"name":"123","cluster":{}}],
      "contexts":[{"name":"dev","context":{"cluster":"c1","user":"u1","namespace":"team-a"}}],
      "users":null})");
  // Fills in the second cluster, which was an empty mapping. The 3004 characters contain no space,
  // and the expected text holds them unbroken on the line of their key.
  config["clusters"][1]["cluster"]["certificate-authority-data"] = certificate;
  EXPECT_EQ(Emit(config),
            "apiVersion: v1\n"
            "clusters:\n"
            "- cluster:\n"
            "    insecure-skip-tls-verify: true\n"
            "    server: https://10.0.0.1:6443\n"
            "  name: c1\n"
            "- cluster:\n"
            "    certificate-authority-data: " +
                certificate +
                "\n"
                "  name: \"123\"\n"
                "contexts:\n"
                "- context:\n"
                "    cluster: c1\n"
                "    namespace: team-a\n"
                "    user: u1\n"
                "  name: dev\n"
                "current-context: dev\n"
                "kind: Config\n"
                "users: null\n");
}

TEST(YamlEmit, WritesEachKindOfScalarInItsForm) {
  struct Case {
    const char* name;
    JSONValue value;
    std::string line;  // the emitted "k: ..." text
  };
  // The block header depends on how the text ends: "a\nb" takes "|-", which drops the final break,
  // and "a\nb\n" takes "|", which keeps one. With two final breaks, or a space before a break, the
  // text is double-quoted instead. Both 60.0 and the integer 1 are written without a fraction.
  const Case cases[] = {
      {"whole number", JSONValue(60.0), "k: 60\n"},
      {"integer built in code", JSONValue(1), "k: 1\n"},
      {"fraction", JSONValue(0.5), "k: 0.5\n"},
      {"large", JSONValue(1e21), "k: 1e+21\n"},
      {"small", JSONValue(1.5e-7), "k: 1.5e-7\n"},
      {"infinity", JSONValue(-std::numeric_limits<double>::infinity()), "k: -.inf\n"},
      {"not a number", JSONValue(std::nan("")), "k: .nan\n"},
      {"boolean", JSONValue(true), "k: true\n"},
      {"null", JSONValue(), "k: null\n"},
      {"empty text", JSONValue(""), "k: \"\"\n"},
      {"text like a number", JSONValue("123"), "k: \"123\"\n"},
      {"text like a boolean", JSONValue("true"), "k: \"true\"\n"},
      {"text like an old boolean", JSONValue("yes"), "k: \"yes\"\n"},
      {"version", JSONValue("1.2.3"), "k: \"1.2.3\"\n"},
      {"date", JSONValue("2024-01-02"), "k: \"2024-01-02\"\n"},
      {"colon and space", JSONValue("a: b"), "k: \"a: b\"\n"},
      {"leading space", JSONValue(" x"), "k: \" x\"\n"},
      {"url", JSONValue("https://a.b:6443/x"), "k: https://a.b:6443/x\n"},
      {"unicode", JSONValue("héllo 日本"), "k: héllo 日本\n"},
      {"multi-line", JSONValue("a\nb"), "k: |-\n  a\n  b\n"},
      {"multi-line ending in a break", JSONValue("a\nb\n"), "k: |\n  a\n  b\n"},
      {"multi-line ending in two breaks", JSONValue("a\n\n"), "k: \"a\\n\\n\"\n"},
      {"trailing space on a line", JSONValue("a \nb"), "k: \"a \\nb\"\n"},
      {"control character", JSONValue("a\x01"), "k: \"a\\x01\"\n"},
      {"invalid UTF-8", JSONValue("a\xFF"), "k: a\uFFFD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wrapping the value as {"k": value} tests scalars in value position, where a literal block is
    // indented by two spaces under its key.
    EXPECT_EQ(Emit(JSONValue{{"k", c.value}}), c.line);
  }
}

TEST(YamlEmit, WritesDocumentsOfEveryShapeWithoutMarkers) {
  // An inner list starts on the line of the outer dash and its later items align two spaces in,
  // giving "- - 1" and then "  - 2". The checks after it cover documents whose root is a scalar or
  // an empty mapping, which end in a line break with no "..." after them.
  EXPECT_EQ(Emit(fromJSON(R"(["a",1,[1,2],{},{"b":[{"c":1}]}])")),
            "- a\n- 1\n- - 1\n  - 2\n- {}\n- b:\n  - c: 1\n");
  EXPECT_EQ(Emit(JSONValue("text")), "text\n");
  EXPECT_EQ(Emit(JSONValue()), "null\n");
  EXPECT_EQ(Emit(JSONValue::object()), "{}\n");
}

TEST(YamlEmit, TextReadsBackUnchangedAsValueKeyAndListItem) {
  for (const std::string& text : trickyTexts()) {
    // Quoting makes control characters visible in the failure message, and the cut at 60 bytes
    // keeps the long texts from flooding it.
    SCOPED_TRACE(json::Quote(text.substr(0, 60)));
    // Puts the text in four places: as a value, as a key, as a list item and as an item of a
    // nested list. The writer has to make its choice of style work in each, since a form that is
    // fine for a value may not do for a key.
    const JSONValue document{{"value", text},
                             {text, "key"},
                             {"list", JSONValue::array({text, JSONValue::array({text})})}};
    const std::string emitted = Emit(document);
    // Parse runs in its default mode, in which "yes" or "1_000" is text even when plain. This
    // round trip therefore cannot tell whether such texts were quoted; the exact outputs and the
    // kubectl test cover "yes" and "on".
    const ParseResult back = Parse(emitted);
    ASSERT_EQ(back.err, nullptr) << back.err->Text() << "\n" << emitted;
    EXPECT_EQ(back.value, document) << emitted;
    // Looks for a document end marker at the start of a line. The text "..." from the list does
    // not trip this, because it has to be written in quotes and so its line starts with a quote
    // mark.
    EXPECT_EQ(emitted.find("\n..."), std::string::npos) << emitted;
  }
}

TEST(YamlEmit, OtherValuesReadBackUnchanged) {
  // The numbers include both ends of the double range: 5e-324 is the smallest positive value and
  // 1.7976931348623157e308 the largest. Since -0.0 equals 0 in a comparison of doubles, the sign
  // of zero is not checked here.
  const JSONValue document =
      fromJSON(R"({"numbers":[0,-0.0,1,-2.5,0.1,123456789012345680000,1e300,5e-324,
      1.7976931348623157e308,12345678901234567890,0.000001,1e-7],"flags":[true,false],"nothing":null,
      "empty":{"list":[],"map":{}},"deep":[[[{"a":[{"b":{}}]}]]]})");
  const std::string emitted = Emit(document);
  EXPECT_EQ(mustParse(emitted), document) << emitted;
  // Infinity and NaN are handled apart from the rest because JSON has no way to write them, and
  // because NaN is unequal to itself, so comparing whole trees would fail even after a correct
  // round trip.
  const JSONValue special =
      mustParse(Emit(JSONValue::array({std::numeric_limits<double>::infinity(), std::nan("")})));
  EXPECT_EQ(special[0].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(special[1].get<double>()));
}

TEST(YamlParse, ResolvesPlainScalarsByTheCoreSchema) {
  struct Case {
    std::string scalar;
    JSONValue value;
  };
  // Shows where the core schema draws its lines: 017 is decimal 17 while 0o17 is 8 + 7 = 15, only
  // certain letter cases of null and the booleans count, and yes and off stay text. A number too
  // large for a double, such as 1e999, becomes infinity rather than text or an error. An unknown
  // tag such as !local leaves the plain scalar to be resolved as usual, whereas "!" alone forces
  // text.
  const Case cases[] = {
      {"", JSONValue()},
      {"~", JSONValue()},
      {"null", JSONValue()},
      {"NULL", JSONValue()},
      {"nULL", JSONValue("nULL")},
      {"true", JSONValue(true)},
      {"TRUE", JSONValue(true)},
      {"False", JSONValue(false)},
      {"yes", JSONValue("yes")},
      {"off", JSONValue("off")},
      {"12", JSONValue(12.0)},
      {"-12", JSONValue(-12.0)},
      {"+12", JSONValue(12.0)},
      {"017", JSONValue(17.0)},
      {"0x1F", JSONValue(31.0)},
      {"0o17", JSONValue(15.0)},
      {"0x1G", JSONValue("0x1G")},
      {"1.5", JSONValue(1.5)},
      {".5", JSONValue(0.5)},
      {"-.5", JSONValue(-0.5)},
      {"1.", JSONValue(1.0)},
      {"1e3", JSONValue(1000.0)},
      {"1E-2", JSONValue(0.01)},
      {"1e999", JSONValue(std::numeric_limits<double>::infinity())},
      {"-1e-999", JSONValue(-0.0)},
      {".inf", JSONValue(std::numeric_limits<double>::infinity())},
      {"-.Inf", JSONValue(-std::numeric_limits<double>::infinity())},
      {"1_000", JSONValue("1_000")},
      {"1.2.3", JSONValue("1.2.3")},
      {"12:30", JSONValue("12:30")},
      {"2024-01-02", JSONValue("2024-01-02")},
      {"e3", JSONValue("e3")},
      {".", JSONValue(".")},
      {"'12'", JSONValue("12")},
      {"\"true\"", JSONValue("true")},
      {"''", JSONValue("")},
      {"!!str 12", JSONValue("12")},
      {"!!str", JSONValue("")},
      {"! 12", JSONValue("12")},
      {"!local 12", JSONValue(12.0)},
      {"!!int 12", JSONValue(12.0)},
      {"!!float 1", JSONValue(1.0)},
      {"!!bool false", JSONValue(false)},
      {"!!null ~", JSONValue()},
      {"|\n  12\n", JSONValue("12\n")},
      {">-\n  a\n  b\n", JSONValue("a b")},
      {"\"a\\tb\\u00e9\\U0001F600\"", JSONValue("a\tbé\U0001F600")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scalar);
    EXPECT_EQ(mustParse("k: " + c.scalar + "\n"), JSONValue({{"k", c.value}}));
  }
  // NaN needs its own check, as it would compare unequal to an expected NaN in the table.
  EXPECT_TRUE(std::isnan(mustParse("k: .NaN")["k"].get<double>()));
}

TEST(YamlParse, ResolvesPlainScalarsAsYaml11WhenAsked) {
  struct Case {
    std::string scalar;
    JSONValue value;
  };
  // A leading zero now means octal: 0777 is 7 * 64 + 7 * 8 + 7 = 511 and -017 is -15. 09 has a
  // digit that octal lacks, so it falls back to decimal 9. Underscores are accepted inside a
  // number but not in front, 1:30 is not read as a base-60 number, and quoting still makes 'yes'
  // text.
  const Case cases[] = {
      {"y", JSONValue(true)},        {"Yes", JSONValue(true)},        {"ON", JSONValue(true)},
      {"true", JSONValue(true)},     {"N", JSONValue(false)},         {"no", JSONValue(false)},
      {"Off", JSONValue(false)},     {"FALSE", JSONValue(false)},     {"yES", JSONValue("yES")},
      {"'yes'", JSONValue("yes")},   {"!!bool yes", JSONValue(true)}, {"0777", JSONValue(511.0)},
      {"-017", JSONValue(-15.0)},    {"09", JSONValue(9.0)},          {"0", JSONValue(0.0)},
      {"1_000", JSONValue(1000.0)},  {"0b101", JSONValue(5.0)},       {"0x1F", JSONValue(31.0)},
      {"0o17", JSONValue(15.0)},     {"1.5", JSONValue(1.5)},         {"1:30", JSONValue("1:30")},
      {"_1", JSONValue("_1")},       {"0b102", JSONValue("0b102")},   {"~", JSONValue()},
      {"1.2.3", JSONValue("1.2.3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scalar);
    const ParseResult result = Parse("k: " + c.scalar + "\n", Scalars::Yaml11);
    ASSERT_EQ(result.err, nullptr) << result.err->Text();
    EXPECT_EQ(result.value, JSONValue({{"k", c.value}}));
  }
}

TEST(YamlParse, MergesTheMappingsOfAMergeKeyWhereItStands) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  // The two cases with x: 9 differ only in order. A key written after the merge replaces the
  // merged value, giving 9, while a merge written after the key replaces that key's value, giving
  // 1. Within a list of mappings the rule is the reverse, and the earlier mapping keeps x at 1.
  const Case cases[] = {
      {"an alias", "b: &b {x: 1, y: 2}\nm:\n  <<: *b\n  z: 3\n",
       R"({"b":{"x":1,"y":2},"m":{"x":1,"y":2,"z":3}})"},
      {"a key after the merge overrides it", "m: {<<: {x: 1, y: 2}, x: 9}\n",
       R"({"m":{"x":9,"y":2}})"},
      {"the merge overrides a key before it", "m: {x: 9, <<: {x: 1}}\n", R"({"m":{"x":1}})"},
      {"of a list the first mapping wins", "m: {<<: [{x: 1}, {x: 2, y: 2}]}\n",
       R"({"m":{"x":1,"y":2}})"},
      {"a quoted key is a key", "m: {'<<': {x: 1}}\n", R"({"m":{"<<":{"x":1}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mustParse(c.text), fromJSON(c.json));
    // The reading as texts merges alike, so that both readings have the same shape.
    const ParseResult asText = Parse(c.text, Scalars::Text);
    ASSERT_EQ(asText.err, nullptr);
    // Compares only the number of members, because in Text mode the leaves are texts such as "1"
    // and would not equal the numbers of the JSON.
    EXPECT_EQ(asText.value["m"].size(), fromJSON(c.json)["m"].size());
  }
  // Column 7 is the opening bracket, so the error points at the whole value of the merge key and
  // not at the item 2 that spoils it.
  const ParseResult refused = Parse("m:\n  <<: [{x: 1}, 2]\n");
  ASSERT_NE(refused.err, nullptr);
  EXPECT_EQ(refused.err->Text(),
            "yaml: line 2, column 7: the merge key << needs a mapping or a list of mappings");
}

// Nine levels of nine aliases each of the level before: 9^9 nodes if expanded.
std::string billionLaughs() {
  std::string bomb = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Each round adds a line such as "b: &b [*a, *a, ...]" that names the level before it nine
  // times.
  for (char level = 'b'; level <= 'i'; ++level) {
    bomb += std::string(1, level) + ": &" + level + " [";
    // The cast is needed because level - 1 is an int, and a string can have a char appended with +
    // but not an int.
    for (int i = 0; i < 9; ++i) bomb += std::string(i ? ", *" : "*") + static_cast<char>(level - 1);
    bomb += "]\n";
  }
  return bomb;
}

TEST(YamlParse, GivesEveryScalarAsWrittenWhenAskedForText) {
  const std::string text =
      "name: 017\nlist: [true, ~, null, '', 1e3, 0x1F, !!int 5, \"q\"]\nempty:\n"
      "block: |\n  12\nanchored: &a 1.50\ncopy: *a\n12: twelve\n";
  const ParseResult result = Parse(text, Scalars::Text);
  ASSERT_EQ(result.err, nullptr);
  // Types are dropped but the structure is not: the bare ~ and null become texts, the missing
  // value of "empty" becomes "", and "!!int 5" gives "5" with its tag ignored. The alias copies
  // the text 1.50 with its final zero.
  EXPECT_EQ(result.value,
            fromJSON(R"({"name":"017","list":["true","~","null","","1e3","0x1F","5","q"],"empty":"",
      "block":"12\n","anchored":"1.50","copy":"1.50","12":"twelve"})"));
  // Errors and limits are the same as for resolved scalars.
  EXPECT_EQ(Parse("a: [1\n", Scalars::Text).err->Text(), Parse("a: [1\n").err->Text());
  EXPECT_EQ(Parse(billionLaughs(), Scalars::Text).err->Text(), Parse(billionLaughs()).err->Text());
}

TEST(YamlParse, TakesKeysAsTheirText) {
  // Keys are compared as text, so 1 and 1.0 stay two members although they are equal as numbers.
  // The repeated k keeps only its last value, g.
  EXPECT_EQ(mustParse("1: a\n1.0: b\ntrue: c\n~: d\n'q': e\nk: f\nk: g\n"),
            fromJSON(R"({"1":"a","1.0":"b","true":"c","~":"d","q":"e","k":"g"})"));
}

TEST(YamlParse, ReadsFlowAndBlockCollections) {
  EXPECT_EQ(mustParse("# a comment\na:\n  - 1\n  - {b: [x, 'y'], c: }\nd: []\ne: {}\n"),
            fromJSON(R"({"a":[1,{"b":["x","y"],"c":null}],"d":[],"e":{}})"));
}

TEST(YamlParse, ResolvesAnchorsAndAliases) {
  // The anchor b is defined twice, and an alias takes the latest definition before it: "copy" gets
  // the mapping and "last" gets 2. The second check needs an anchor to keep both the text and the
  // resolved value, since "&k 12" is the key "12" but *k as a value is the number 12.
  EXPECT_EQ(
      mustParse("base: &b {x: 1, y: [2]}\ncopy: *b\nlist: [&s text, *s]\n? *s\n: as key\n"
                "again: &b 2\nlast: *b\n"),
      fromJSON(
          R"({"base":{"x":1,"y":[2]},"copy":{"x":1,"y":[2]},"list":["text","text"],"text":"as key",
                        "again":2,"last":2})"));
  // An anchored key serves as a value with its resolved type, and an anchored value as a key.
  EXPECT_EQ(mustParse("&k 12: a\nv: *k\nw: &t true\n*t : b\n"),
            fromJSON(R"({"12":"a","v":12,"w":true,"true":"b"})"));
}

TEST(YamlParse, RefusesDocumentsThatAliasesBlowUp) {
  const std::string bomb = billionLaughs();
  const ParseResult result = Parse(bomb);
  ASSERT_NE(result.err, nullptr);
  // Keeping the copy of level e (66,430 nodes) passes the budget.
  EXPECT_EQ(result.err->Text(),
            "yaml: line 5, column 4: aliases expand the document beyond 100000 nodes");
  EXPECT_TRUE(result.value.is_null());
  // The same shape three levels deep is fine.
  const std::string small = bomb.substr(0, bomb.find("d: "));
  EXPECT_EQ(mustParse(small)["c"].size(), 9u);
  EXPECT_EQ(mustParse(small)["c"][8], mustParse(small)["b"]);
  // The budget holds per document of a stream, and the bomb in a later document is refused.
  const ParseAllResult all = ParseAll(small + "---\n" + small + "---\n" + bomb);
  ASSERT_NE(all.err, nullptr);
  EXPECT_EQ(all.err->Text(),
            "yaml: line 13, column 4: aliases expand the document beyond 100000 nodes");
}

TEST(YamlParse, BoundsTheCopiesOfAnchorsAndAliases) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: parses
  };
  // Anchors nested in anchors: each level's copy holds every level below it, about 150,000
  // nodes in all.
  std::string nested;
  // The innermost list has 32 nodes, 30 x, one y and itself, and each list around it adds 31 more.
  // Summed over the 99 levels that is 153,549 nodes if every anchor is kept. The depth of
  // kMaxDepth - 1 stays below the nesting limit, so only the node budget can refuse this text.
  for (int i = 0; i < kMaxDepth - 1; ++i) {
    nested += "&a" + std::to_string(i) + " [";
    for (int j = 0; j < 30; ++j) nested += "x, ";
  }
  nested += "y" + std::string(kMaxDepth - 1, ']') + "\n";
  // One anchored list of 1000 items, aliased n times.
  const auto wide = [](int aliases) {
    std::string text = "a: &a [";
    for (int i = 0; i < 999; ++i) text += "x, ";
    text += "x]\nb: [*a";
    // Starts at 1 because the first alias is already written. That one stands in column 5 and each
    // ", *a" adds four, so alias n is at column 5 + 4 * (n - 1), from which the expected error
    // positions follow.
    for (int i = 1; i < aliases; ++i) text += ", *a";
    return text + "]\n";
  };
  // One anchored text of a MiB, aliased n times: few nodes, many bytes.
  const auto longText = [](int aliases) {
    std::string text = "a: &a " + std::string(1 << 20, 'x') + "\nb: [*a";
    for (int i = 1; i < aliases; ++i) text += ", *a";
    return text + "]\n";
  };
  // The long text as a key beside the value 1, in a mapping aliased n times: a MiB and a
  // byte a copy, so the fifteenth alias passes the budget.
  const auto longKey = [](int aliases) {
    std::string text = "a: &a\n  ? " + std::string(1 << 20, 'k') + "\n  : 1\nb: [*a";
    for (int i = 1; i < aliases; ++i) text += ", *a";
    return text + "]\n";
  };
  // The budgets are inclusive: the anchored MiB and 15 copies make exactly 16,777,216 bytes and
  // pass, and the 16th copy fails at column 65. The wide list has 1001 nodes, so with 98 aliases
  // it costs 99 * 1001 = 99,099 and with 99 it costs 100,100. For the nested anchors, a '*' even
  // in a comment is enough to have them all charged. Charging goes from the inside out, and the
  // 80th list passes the budget, which is the one at column 1815.
  const Case cases[] = {
      {"nested anchors without an alias cost nothing", nested, ""},
      {"the anchor and 15 copies of a MiB of text", longText(15), ""},
      {"the anchor and 16 copies of a MiB of text", longText(16),
       "yaml: line 2, column 65: aliases expand the document beyond 16777216 bytes"},
      {"3000 copies of a MiB of text", longText(3000),
       "yaml: line 2, column 65: aliases expand the document beyond 16777216 bytes"},
      {"3000 copies of a key of a MiB", longKey(3000),
       "yaml: line 4, column 61: aliases expand the document beyond 16777216 bytes"},
      {"nested anchors with a '*' in the text are charged", nested + "# *\n",
       "yaml: line 1, column 1815: aliases expand the document beyond 100000 nodes"},
      {"the anchor and 98 copies of a thousand nodes", wide(98), ""},
      {"the anchor and 99 copies of a thousand nodes", wide(99),
       "yaml: line 2, column 397: aliases expand the document beyond 100000 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult result = Parse(c.text);
    EXPECT_EQ(result.err ? result.err->Text() : "", c.error);
  }
}

TEST(YamlParse, ReadsEmptyInputAndTheFirstDocument) {
  // Covers a view with a null pointer, an empty one, and texts with no content node. All of them
  // give a null value without an error, so a caller cannot tell empty input from a document that
  // says ~.
  for (std::string_view text : {std::string_view(), std::string_view(""), std::string_view("\n"),
                                std::string_view("# only a comment\n"), std::string_view("---\n"),
                                std::string_view("--- ~\n")}) {
    SCOPED_TRACE(text);
    const ParseResult result = Parse(text);
    EXPECT_EQ(result.err, nullptr);
    EXPECT_TRUE(result.value.is_null());
  }
  EXPECT_EQ(mustParse("a: 1\n---\nb: 2\n"), fromJSON(R"({"a":1})"));
  // What follows the first document is not read.
  EXPECT_EQ(mustParse("a: 1\n---\nb: [\n"), fromJSON(R"({"a":1})"));
}

TEST(YamlParseAll, ReadsEveryDocumentWithItsOwnAnchors) {
  // The final "---" opens a document with nothing in it, which still counts and gives null. An
  // empty stream, by contrast, gives no documents at all.
  const ParseAllResult all = ParseAll("a: &x 1\n---\n- 2\n...\n---\n'three'\n---\n");
  ASSERT_EQ(all.err, nullptr);
  ASSERT_EQ(all.documents.size(), 4u);
  EXPECT_EQ(all.documents[0], fromJSON(R"({"a":1})"));
  EXPECT_EQ(all.documents[1], fromJSON("[2]"));
  EXPECT_EQ(all.documents[2], JSONValue("three"));
  EXPECT_TRUE(all.documents[3].is_null());
  EXPECT_TRUE(ParseAll("").documents.empty());

  const ParseAllResult alias = ParseAll("a: &x 1\n---\nb: *x\n");
  ASSERT_NE(alias.err, nullptr);
  EXPECT_EQ(alias.err->Text(), "yaml: line 3, column 4: unknown anchor 'x' referenced");
  // An error discards the whole result, including the first document, which was read without
  // trouble.
  EXPECT_TRUE(alias.documents.empty());
}

// `depth` mappings in block style, each the value of the one before.
std::string blockNesting(int depth) {
  std::string text;
  for (int level = 0; level < depth; ++level) text += std::string(2 * level, ' ') + "k:\n";
  return text;
}

TEST(YamlParse, AcceptsTheDeepestNesting) {
  EXPECT_EQ(Parse(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).err, nullptr);
  const ParseResult block = Parse(blockNesting(kMaxDepth));
  ASSERT_EQ(block.err, nullptr);
  JSONValue expected;
  // Builds the tree from the inside out, starting from the null of the last k and wrapping it once
  // per level.
  for (int level = 0; level < kMaxDepth; ++level) expected = JSONValue{{"k", expected}};
  EXPECT_EQ(block.value, expected);
}

TEST(YamlParse, ReportsTheProblemAndWhere) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1, but byte offsets count from 0: in "a: \xFF" the bad byte has
  // three bytes before it and is byte 3. A node's position includes its tag, so "!!int abc" is
  // reported at the tag. In "&a [*a]" the anchor is not known until its node is complete. In the
  // last case the second '{' already stands where a key belongs, yet the depth is what gets
  // reported. Lists and mappings count towards one depth.
  const Case cases[] = {
      {"a: 1\nb\nc: 2\n", "yaml: line 3, column 1: could not find expected ':'"},
      {"a: [1, 2\n", "yaml: line 2, column 1: did not find expected ',' or ']'"},
      {"a: b: c\n", "yaml: line 1, column 5: mapping values are not allowed in this context"},
      {"- a\nb: c\n", "yaml: line 2, column 1: did not find expected '-' indicator"},
      {"a:\n\t- b\n", "yaml: line 2, column 1: found character that cannot start any token"},
      {"a: \"open\n", "yaml: line 2, column 1: found unexpected end of stream"},
      {"a: *nope\n", "yaml: line 1, column 4: unknown anchor 'nope' referenced"},
      {"&a [*a]\n", "yaml: line 1, column 5: unknown anchor 'a' referenced"},
      {"? [a]\n: 1\n", "yaml: line 1, column 3: a mapping key must be a scalar"},
      {"a: !!int abc\n", "yaml: line 1, column 4: cannot read \"abc\" as !!int"},
      {"a: !!bool 1\n", "yaml: line 1, column 4: cannot read \"1\" as !!bool"},
      {"!!int abc: 1\n", "yaml: line 1, column 1: cannot read \"abc\" as !!int"},
      {"a: \xFF\n", "yaml: byte 3: invalid leading UTF-8 octet"},
      {"a: \x01\n", "yaml: byte 3: control characters are not allowed"},
      {std::string(kMaxDepth + 1, '['), "yaml: line 1, column 101: nested deeper than 100 levels"},
      {blockNesting(kMaxDepth + 1), "yaml: line 101, column 201: nested deeper than 100 levels"},
      {"[" + std::string(kMaxDepth, '{'),
       "yaml: line 1, column 101: nested deeper than 100 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::Quote(c.text.substr(0, 20)));
    const ParseResult result = Parse(c.text);
    ASSERT_NE(result.err, nullptr);
    EXPECT_EQ(result.err->Text(), c.error);
    EXPECT_TRUE(result.value.is_null());
  }
}

// ---- The real kubectl reads what Emit writes ------------------------------------------

// The entries of a kubeconfig list keyed by name: kubectl prints them sorted by name.
JSONValue byName(const JSONValue& entries) {
  // Starts from an object so that an empty list gives {} and not null. Entries with the same name
  // would overwrite each other, so the names given to a kubeconfig list here must be unique.
  JSONValue named = JSONValue::object();
  for (const JSONValue& entry : entries) named[entry["name"].get<std::string>()] = entry;
  return named;
}

TEST(YamlEmit, KubectlReadsTheKubeconfigWritten) {
  testing::TempDir dir;

  JSONValue config =
      fromJSON(R"({"apiVersion":"v1","kind":"Config","current-context":"yes","clusters":[],
      "contexts":[],"users":[]})");
  // Names that a YAML reader could take for a number, boolean, null or date, or that contain
  // indicator characters. If Emit left one plain where it should be quoted, kubectl would see
  // another type or a broken document.
  const std::vector<std::string> names = {"123", "true",  "null", "1.2.3", "2024-01-02", "a: b",
                                          "#x",  "héllo", "-a",   "on",    "0x1F",       "~"};
  for (const std::string& name : names) {
    // The certificate data must be valid base64, because kubectl decodes it into bytes and encodes
    // it again for its output.
    config["clusters"].push_back({{"name", name},
                                  {"cluster",
                                   {{"server", "https://127.0.0.1:6443"},
                                    {"certificate-authority-data", base64Like(400)},
                                    {"insecure-skip-tls-verify", true}}}});
    config["users"].push_back(
        {{"name", name}, {"user", {{"token", name}, {"username", name}, {"password", name}}}});
    config["contexts"].push_back(
        {{"name", name}, {"context", {{"cluster", name}, {"user", name}, {"namespace", name}}}});
  }
  // The context named by current-context. Its own name and the cluster and user it refers to all
  // look like other types, so references are tested along with definitions.
  config["contexts"].push_back(
      {{"name", "yes"}, {"context", {{"cluster", "123"}, {"user", "true"}}}});
  const std::string file = dir.File("config");
  ASSERT_TRUE(testing::WriteFile(file, Emit(config)));

  // kubectl is part of the machine's image: a missing one fails the test (status 127).
  const testing::RunResult run = testing::RunBinary(
      "/usr/bin/env", {"kubectl", "config", "view", "--raw", "-o", "json", "--kubeconfig", file},
      {.home = dir.Path()});
  // The --raw option makes kubectl print certificate data and credentials as they are; otherwise
  // it replaces them with placeholders and the comparison below would fail. This check is fatal
  // because the output of a failed run could not be parsed as JSON.
  ASSERT_EQ(run.status, 0) << run.err;
  const JSONValue seen = fromJSON(run.out);
  for (const char* key : {"clusters", "contexts", "users"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(byName(seen[key]), byName(config[key]));
  }
  EXPECT_EQ(seen["current-context"], "yes");
}

// The events in order, each as "<kind>[ text][ plain][ decorated]", and "refused" where the
// reader stops on malformed text.
std::string eventsOf(std::string_view text) {
  // Indexed by the numeric value of Event::Kind, so the order must follow the enum's declaration.
  // A kind inserted there needs its name at the same place here.
  static const char* const kKinds[] = {"doc", "/doc", "end", "scalar", "alias",
                                       "seq", "/seq", "map", "/map"};
  EventReader reader(text);
  std::string out;
  // One Event serves for all calls, so Next has to reset the flags each time. The expected "alias"
  // right after "scalar 'b' plain decorated" would show flags left over from the event before.
  Event event;
  for (;;) {
    if (!reader.Next(event)) return out + "refused";
    out += kKinds[static_cast<int>(event.kind)];
    // Copies the text at once, since the view is valid only until the next call of Next.
    if (event.kind == Event::Kind::Scalar) out += " '" + std::string(event.text) + "'";
    if (event.plain) out += " plain";
    if (event.decorated) out += " decorated";
    out += "; ";
    if (event.kind == Event::Kind::StreamEnd) break;
  }
  // Asks once more after StreamEnd, where Next must return false. If it gave an event, the added
  // words would make the comparison fail.
  if (reader.Next(event)) out += "more after the end";
  return out;
}

TEST(EventReader, GivesTheEventsAsTheParserMeetsThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string events;
  };
  // For malformed text the events before the problem are still delivered, so a reader must be
  // ready to drop partial results. Bytes that are not UTF-8 are refused before the first event,
  // even though valid text comes before them. "decorated" covers an anchor, a tag or both, and
  // does not exclude "plain".
  const Case cases[] = {
      {"empty text", "", "end; "},
      {"a mapping of plain and quoted scalars", "a: 'b'\nc: [d]\n",
       "doc; map; scalar 'a' plain; scalar 'b'; scalar 'c' plain; seq; scalar 'd' plain; /seq; "
       "/map; /doc; end; "},
      {"anchors, tags and aliases", "- &x a\n- !!str b\n- *x\n- !t {}\n",
       "doc; seq; scalar 'a' plain decorated; scalar 'b' plain decorated; alias; "
       "map decorated; /map; /seq; /doc; end; "},
      {"two documents", "a\n---\nb\n",
       "doc; scalar 'a' plain; /doc; doc; scalar 'b' plain; /doc; end; "},
      {"malformed after a good start", "a: [b\n",
       "doc; map; scalar 'a' plain; seq; scalar 'b' plain; refused"},
      {"bytes that are not UTF-8", "a: \xff\n", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(eventsOf(c.text), c.events);
  }
}

}  // namespace
}  // namespace kelv::yaml
