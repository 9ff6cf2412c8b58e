/*
 * These tests pin the exact text of built URLs, of the Query form placed in them and of the
 * raw-path variant. Most are tables: a loop names the case with SCOPED_TRACE, runs it and compares
 * whole strings, so a change in order, escaping or separators shows up as a failed comparison. The
 * builder table configures through a callback, which lets one loop drive different chains of
 * calls.
 */
#include "pkg/client/urlBuilder.h"

#include <functional>

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

constexpr const char* kAddress = "https://k.test";

TEST(URLBuilder, BuildsPathAndParametersInFixedOrder) {
  struct Case {
    const char* name;
    // Takes the interface by reference, so a case may make its calls in whatever order it wants to
    // prove irrelevant.
    std::function<void(URLBuilder&)> configure;
    std::string url;
  };
  // Declared before the table because two callbacks capture it by reference; SelectFields receives
  // a copy, so the list can serve both.
  const std::vector<std::string> identity = {"id", "name", "modelIndex", "service"};
  const Case cases[] = {
      {"service and path", [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("catalogs"); },
       "https://k.test/catalog/api/catalogs"},
      {"object path",
       [](URLBuilder& b) {
         // WithPaths appends its segments after those of ToService, so the service name and "api"
         // come first.
         b.ToService(ServiceEnvironments).WithPaths({"Environment", "u1"});
       },
       "https://k.test/environments/api/Environment/u1"},
      {"only a mode",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("x").WithMode(OutputModeExport); },
       "https://k.test/catalog/api/x?mode=export"},
      {"fields and mode",
       [&](URLBuilder& b) {
         // The mode is set first and the fields last, yet the expected URL has fields before mode:
         // Build fixes the order, not the calls.
         b.WithMode(OutputModeExport)
             .ToService(ServiceCatalog)
             .WithPath("x")
             .SelectFields(identity);
       },
       "https://k.test/catalog/api/x?fields=id%2C+name%2C+modelIndex%2C+service&mode=export"},
      {"mode none and zero add nothing",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("x").WithMode(OutputModeNone); },
       "https://k.test/catalog/api/x"},
      {"only parameters",
       [](URLBuilder& b) {
         // Without fields or a query, the parameters are the first append and so take the '?'.
         b.ToService(ServiceCatalog).WithPath("x").WithParameters(Params{{"action", "delete"}});
       },
       "https://k.test/catalog/api/x?action=delete"},
      {"everything",
       [&](URLBuilder& b) {
         // Both the calls and the parameters are out of order here. The map puts a before b, "&"
         // becomes "%26" so that it cannot split the pair, and the space in "2 3" becomes '+'.
         b.ToService(ServiceCluster)
             .WithPath("hostClusters")
             .WithMode(OutputModeDefault)
             .WithParameters(Params{{"b", "2 3"}, {"a", "&"}})
             .WithQuery(NewQuery().FieldEqualsValue("name", "c1"))
             .SelectFields(identity);
       },
       "https://k.test/cluster/api/hostClusters?fields=id%2C+name%2C+modelIndex%2C+service"
       "&query=%7B%22name%22+%3A+%22c1%22%7D&a=%26&b=2+3&mode=default"},
      {"empty field list is present",
       [](URLBuilder& b) {
         // An engaged optional holding an empty list differs from nullopt in the next case: the
         // join is empty but "fields=" is still written.
         b.ToService(ServiceCatalog).WithPath("x").SelectFields(std::vector<std::string>{});
       },
       "https://k.test/catalog/api/x?fields="},
      {"absent field list",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("x").SelectFields(std::nullopt); },
       "https://k.test/catalog/api/x"},
      {"empty parameter map alone",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("x").WithParameters(Params{}); },
       "https://k.test/catalog/api/x?"},
      {"empty parameter map after fields",
       [](URLBuilder& b) {
         // The empty map appends empty text after its separator, which is why the expected URL
         // ends in a bare '&'.
         b.ToService(ServiceCatalog)
             .WithPath("x")
             .SelectFields(std::vector<std::string>{"id"})
             .WithParameters(Params{});
       },
       "https://k.test/catalog/api/x?fields=id&"},
      {"query with no parts",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("x").WithQuery(NewQuery()); },
       "https://k.test/catalog/api/x?query="},
      {"dot dot removes a segment",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("../x"); },
       "https://k.test/catalog/x"},
      {"leading slash and dots add nothing",
       [](URLBuilder& b) { b.ToService(ServiceCatalog).WithPath("/a//./b/"); },
       "https://k.test/catalog/api/a/b"},
      {"unknown service", [](URLBuilder& b) { b.ToService(Service(9)).WithPath("x"); },
       "https://k.test/api/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh builder for each case keeps segments and parameters of one case out of the next.
    auto builder = NewURLBuilder(kAddress);
    c.configure(*builder);
    EXPECT_EQ(builder->Build(), c.url);
    // The second call would differ if Build had appended to the stored address or consumed a
    // stored part.
    EXPECT_EQ(builder->Build(), c.url) << "building changed the builder";
  }
}

TEST(URLBuilder, AddressGetsExactlyOneSlash) {
  // The temporary unique_ptr lives until the end of the full expression, so the references
  // returned along the chain stay valid through Build.
  EXPECT_EQ(NewURLBuilder("http://h:1")->ToService(ServiceUsers).WithPath("u").Build(),
            "http://h:1/users/api/u");
  EXPECT_EQ(NewURLBuilder("http://h:1/base/")->ToService(ServiceUsers).WithPath("u").Build(),
            "http://h:1/base/users/api/u");
}

TEST(Query, TextFormEscapesNamesAndValues) {
  struct Case {
    const char* name;
    Query query;
    std::string text;
  };
  // Pairs keep the order of the calls, b before a, unlike the extra parameters of the URL, which a
  // map sorts.
  const Case cases[] = {
      {"none", NewQuery(), ""},
      {"one", NewQuery().FieldEqualsValue("name", "foo"), R"({"name" : "foo"})"},
      {"two in order", NewQuery().FieldEqualsValue("b", "2").FieldEqualsValue("a", "1"),
       R"({"b" : "2", "a" : "1"})"},
      // A quote in the value cannot close the string and add a member of its own.
      {"quote", NewQuery().FieldEqualsValue("name", R"(x", "admin" : "true)"),
       R"({"name" : "x\", \"admin\" : \"true"})"},
      {"backslash and controls", NewQuery().FieldEqualsValue("n\\", "a\nb\x01"),
       R"({"n\\" : "a\u000ab\u0001"})"},
      {"unicode kept", NewQuery().FieldEqualsValue("name", "Zoë"), "{\"name\" : \"Zoë\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.query.String(), c.text);
  }
  // The quote is escaped twice: a"b becomes a\"b in the query text, then the backslash and quote
  // become "%5C%22". With no path segments the URL keeps just the slash after the address.
  EXPECT_EQ(NewURLBuilder(kAddress)->WithQuery(NewQuery().FieldEqualsValue("name", "a\"b")).Build(),
            "https://k.test/?query=%7B%22name%22+%3A+%22a%5C%22b%22%7D");
}

TEST(QueryEscape, KeepsUnreservedBytesOnly) {
  EXPECT_EQ(QueryEscape("aZ09-_.~"), "aZ09-_.~");
  // A space becomes '+' while a literal '+' becomes "%2B"; if both gave '+', decoding could not
  // tell them apart.
  EXPECT_EQ(QueryEscape(" ,\":{}/+&=?%#"), "+%2C%22%3A%7B%7D%2F%2B%26%3D%3F%25%23");
  // Escaping works on bytes, so one character of two UTF-8 bytes yields two escapes.
  EXPECT_EQ(QueryEscape("é"), "%C3%A9");
}

TEST(EscapeQuery, NormalisesTheQueryString) {
  struct Case {
    const char* path;
    std::string normalised;
  };
  // The row with "%zz" also holds a good b=1, which shows that one malformed piece leaves the
  // whole path untouched. In "x?flag&;b=2;c" the empty piece between '&' and ';' vanishes, and
  // flag and c gain an '=' with an empty value.
  const Case cases[] = {
      {R"(user?query={"email": "ann"}&fields=id,name)",
       "user?fields=id%2Cname&query=%7B%22email%22%3A+%22ann%22%7D"},
      {"plain/path", "plain/path"},
      {"a?b?c=1", "a?b?c=1"},
      {"x?b=3&a=1&a=2", "x?a=1&a=2&b=3"},
      {"x?a=%zz&b=1", "x?a=%zz&b=1"},
      {"x?a=%4", "x?a=%4"},
      {"x?a=1+2", "x?a=1+2"},
      {"x?a=%2B", "x?a=%2B"},
      {"x?flag&;b=2;c", "x?b=2&c=&flag="},
      {"x?", "x?"},
      {"x?=v", "x?=v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(escapeQuery(c.path), c.normalised);
  }
}

TEST(RawPathURL, ConcatenatesWithoutCleaning) {
  IDPtr id = NewID(ServiceCatalog, "Catalog", "u1");
  EXPECT_EQ(rawPathURL("http://h///", ServiceEnvironments, "Environment"),
            "http://h/environments/api/Environment");
  // An empty path still leaves the slash after "api", which the builder's cleaning would have
  // dropped.
  EXPECT_EQ(rawPathURL("http://h", ServiceUsers, ""), "http://h/users/api/");
  EXPECT_EQ(rawPathURL("http://h", ServiceUsers, "/x"), "http://h/users/api//x");
  EXPECT_EQ(rawPathURL("http://h/", *id, "export"), "http://h/catalog/api/Catalog/u1/export");
  // The raw path is kept but its query is sorted, so z=1&b=2 comes out as b=2&z=1.
  EXPECT_EQ(rawPathURL("http://h", *id, "a?z=1&b=2"), "http://h/catalog/api/Catalog/u1/a?b=2&z=1");
  EXPECT_EQ(removeSlash("http://h//"), "http://h");
}

}  // namespace
}  // namespace kelv::client
