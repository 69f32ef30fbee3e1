// The update check's reading of versions, the product feed and the site's address.
#include "Identity.h"
#include "services/update/UpdateCheck.h"
#include "support/SiteFixtures.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tessaravine;

using namespace testing_support;

// The last column depends on identity::version: the rows agree with a build at 1.0.0, so raising
// the build's version means revisiting them.
TEST (UpdateCheck, VersionsParseAndCompare)
{
    struct Case
    {
        const char* text;
        int major, minor, patch;
        bool newerThanBuild;
    };
    // Parts left out read as zero, so "2" is 2.0.0, and a leading v is skipped. The suffix -rc1 is
    // dropped, which makes 1.0.0-rc1 equal to 1.0.0 and so not newer. A part that is not a number
    // reads as zero without ending the parse: 1.x.3 gives 1, 0, 3. A number too large for an int
    // stops at INT_MAX.
    const Case cases[] = {
        { "1.0.1", 1, 0, 1, true },   { "1.1", 1, 1, 0, true },        { "2", 2, 0, 0, true },
        { "v1.1", 1, 1, 0, true },    { "1.0.0", 1, 0, 0, false },     { "1.0", 1, 0, 0, false },
        { "1.0.0-rc1", 1, 0, 0, false }, { "0.9.9", 0, 9, 9, false },  { "1.0.0.1", 1, 0, 1, true },
        { "1.2.10", 1, 2, 10, true }, { "1.x.3", 1, 0, 3, true },      { "", 0, 0, 0, false },
        { "99999999999999999999.0", INT_MAX, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto v = parseVersion (c.text);
        EXPECT_EQ (v.major, c.major) << c.text;
        EXPECT_EQ (v.minor, c.minor) << c.text;
        EXPECT_EQ (v.patch, c.patch) << c.text;
        EXPECT_EQ (isNewer (v, parseVersion (identity::version)), c.newerThanBuild) << c.text;
    }
    // Parts compare as numbers: 10 is above 9, though as text "1.2.10" would sort before "1.2.9".
    EXPECT_TRUE (isNewer (parseVersion ("1.2.10"), parseVersion ("1.2.9")));
}

TEST (UpdateCheck, FeedReading)
{
    struct Case
    {
        const char* what;
        juce::String feed;
        // An empty string means the product's entry has no version; nullopt means the feed could
        // not be read. The comparison keeps the two apart.
        std::optional<juce::String> latest;
    };
    // Deep enough to exhaust the stack of a reader that recurses without a limit.
    std::string deep (100000, '[');
    const Case cases[] = {
        { "own entry", feedWith ("\"tessaravine\": {\"latest_version\": \"1.2.0\"}"), juce::String ("1.2.0") },
        { "a number", feedWith ("\"tessaravine\": {\"latest_version\": 1.1}"), juce::String ("1.1") },
        { "by name", feedWith ("\"tv\": {\"name\": \"TESSARAVINE\", \"latest_version\": \"1.3\"}"), juce::String ("1.3") },
        { "no version", feedWith ("\"tessaravine\": {\"name\": \"x\"}"), juce::String() },
        { "no products", "{\"items\": {}}", std::nullopt },
        { "products not an object", "{\"products\": [1, 2]}", std::nullopt },
        { "root not an object", "[{\"products\": {}}]", std::nullopt },
        { "not JSON", "<html>hello</html>", std::nullopt },
        { "deeply nested", juce::String (deep), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (latestVersionInFeed (c.feed), c.latest) << c.what;
    // A number beyond any version, which JUCE's JSON reading would overflow on.
    EXPECT_FALSE (latestVersionInFeed ("{\"products\": {\"tessaravine\": {\"latest_version\": 44444444444444444444}}}"));
}

TEST (UpdateCheck, SiteAddressesThatAreSafeToUse)
{
    // Plain http passes here with loopback hosts; the other hosts come with https.
    for (auto* good : { "https://vantolaudio.com", "https://updates.vantolaudio.com:8443", "http://127.0.0.1:8080",
                        "http://localhost:1", "http://[::1]:80", "https://a-b.c" })
        EXPECT_TRUE (MakerSite::isUsableAddress (good)) << good;

    // Refused are ports that are empty or outside 1 to 65535, anything beyond host and port, such
    // as a path, query or user name, and characters a shell would act on.
    for (auto* bad : { "", "http://vantolaudio.com", "ftp://vantolaudio.com", "https://vantolaudio.com/path",
                       "https://vantolaudio.com\";touch /tmp/x;\"", "https://x.com`id`", "https://$(id).com",
                       "https://user@x.com", "https://x.com:0", "https://x.com:99999", "https://x.com:", "https://-x.com",
                       "https://x.com?q=1", "https://x.com#f", "javascript:alert(1)", "https://x.com /",
                       "https://x.com\\", "https://x.com'" })
        EXPECT_FALSE (MakerSite::isUsableAddress (bad)) << bad;

    // An override that fails the check gives way to the built-in site as a whole.
    SiteOverride unsafe ("https://x.com\";rm -rf ~;\"");
    EXPECT_EQ (MakerSite::address(), TESSARAVINE_BUILT_IN_SITE);
    EXPECT_TRUE (MakerSite::releaseNotesAddress().endsWith ("/support/Tessaravine/#release-notes"));
}
