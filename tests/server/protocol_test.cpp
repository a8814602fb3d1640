// The demo server, as an HTTP client sees it.

#include "box/server/demo_server.h"
#include "common/text.h"

#include <future>
#include <gmock/gmock.h>
#include <httplib.h>

#if defined(__SANITIZE_ADDRESS__)
/// The bytes that the sanitizer's allocator holds for the program, freed ones aside.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

const std::string base = "/DescargasFirm/Talvoro/";

class Server : public testing::Test {
protected:
    httplib::Result fetch(const std::string& target, const httplib::Headers& headers = {}) const {
        httplib::Client client(server.address());
        // Targets are sent exactly as the tests write them; otherwise the client might encode the
        // percent signs a second time.
        client.set_url_encode(false);
        return client.Get(base + target, headers);
    }

    // No connection and any status other than 200 both give "failed", so tests that care about the
    // difference use fetch.
    std::string get(const std::string& target) const {
        const auto result = fetch(target);
        return result && result->status == 200 ? result->body : "failed";
    }

    /// The values of one field in a listing's categories, or in its entries.
    std::vector<std::string> folders(const std::string& query, const std::string& key) const {
        return column(common::devStrTm(get("datosg.php?" + query), ".categorias:|:", ":|:.categoriasfin:|:"), key);
    }
    std::vector<std::string> entries(const std::string& query, const std::string& key) const {
        return column(common::devStrTm(get("datosg.php?" + query), ".categoriasfin:|:", "categoriasfin2:|:"), key);
    }

    /// Starts a download, and returns when its first bytes have come. The result is all that came.
    std::future<std::string> startDownload(const std::string& path) const {
        // The promise is moved into the download's thread, which is why the lambda is mutable. The
        // result comes from std::async, so dropping it waits for the download to end.
        std::promise<void> begun;
        auto firstBytes = begun.get_future();
        auto download = std::async(std::launch::async, [this, path, begun = std::move(begun)]() mutable {
            std::string body;
            httplib::Client(server.address()).Get(base + path, [&](const char* data, std::size_t size) {
                // Only the first piece finds the body empty. This matters because a promise that
                // is set twice throws.
                if (body.empty())
                    begun.set_value();
                body.append(data, size);
                return true;
            });
            return body;
        });
        // A test can now act in the middle of the transfer. The reply needs a body, as the promise
        // is kept only when data arrives.
        firstBytes.wait();
        return download;
    }

    box::DemoServer server;

private:
    // Takes one value from each line: for the key id, ".id:|:2:|:" gives "2". Lines shorter than 6
    // characters, such as empty ones, hold no record and are left out.
    static std::vector<std::string> column(const std::string& section, const std::string& key) {
        std::vector<std::string> values;
        for (const auto& line : common::split(section, "\n")) {
            if (line.size() >= 6)
                values.push_back(common::devStrTm(line, "." + key + ":|:", ":|:"));
        }
        return values;
    }
};

TEST_F(Server, ListsNestedCategoriesInWindows1252) {
    EXPECT_THAT(folders("usuario=u", "id"), ElementsAre("2", "3", "4", "6", "9", "15", "5"));
    // The category -2 stands for the top level, the same list that a request without a category
    // gets.
    EXPECT_EQ(folders("categoria=-2", "id"), folders("usuario=u", "id"));
    EXPECT_THAT(entries("usuario=u", "id"), SizeIs(25));

    EXPECT_THAT(folders("categoria=4", "nombre"), ElementsAre("Sat\xe9lite", "Terrestre"));
    EXPECT_THAT(folders("categoria=4&idioma=en", "nombre"), ElementsAre("Satellite", "Terrestrial"));
    EXPECT_THAT(folders("categoria=4", "numero"), ElementsAre("4", "11"));

    EXPECT_THAT(folders("categoria=42", "id"), IsEmpty());
    // The a after \xf1 is written as \x61, because a hexadecimal escape takes in all the hex
    // digits that follow and would swallow a plain a.
    EXPECT_THAT(entries("categoria=42", "nombre"), ElementsAre("Espa\xf1\x61 y Portugal", "Deportes por sat\xe9lite"));

    server.addEntry({.category = "44", .name = {"5 € → 6 €"}, .file = "a.tar"}, "12345");
    // Windows-1252 has the euro sign at 0x80 but no arrow, so the arrow becomes a question mark.
    EXPECT_EQ(entries("categoria=44", "nombre").front(), "5 \x80 ? 6 \x80");
    // The size is that of the content, the 5 bytes of "12345".
    EXPECT_EQ(entries("categoria=44", "tamano").front(), "5");
}

// The values are chosen so that a comparison as plain text would give another order for dates,
// names and both counts.
TEST_F(Server, Sorts) {
    server.addEntry({.id = "a", .category = "70", .name = {"Éste"}, .date = "31-12-2024", .likes = 10}, "");
    server.addEntry({.id = "b", .category = "70", .name = {"Zeta"}, .date = "01-02-2025", .downloads = 5}, "");
    server.addEntry({.id = "c", .category = "70", .name = {"alfa"}, .date = "02-01-2025", .likes = 9, .downloads = 40},
                    "");
    // Newest first, with the day written before the month: 1 February, 2 January, 31 December.
    // Sorted as text, the 31 would come first.
    EXPECT_THAT(entries("categoria=70", "id"), ElementsAre("b", "c", "a"));
    // Case and accents don't count, so Éste stands between alfa and Zeta.
    EXPECT_THAT(entries("categoria=70&ordenar=nombre", "id"), ElementsAre("c", "a", "b"));
    // Compared as numbers, 10 is more than 9; as text, the 9 would win. The same goes for 40 and 5
    // downloads.
    EXPECT_THAT(entries("categoria=70&ordenar=likes", "id"), ElementsAre("a", "c", "b"));
    EXPECT_THAT(entries("categoria=70&ordenar=descargas", "id"), ElementsAre("c", "b", "a"));
}

TEST_F(Server, SearchesWithoutRegardToCaseOrAccentsAndGivesSixtyAtMost) {
    EXPECT_THAT(entries("buscar=SATELITE", "archivo"), ElementsAre("channels-sports.tar"));
    EXPECT_THAT(folders("buscar=SATELITE", "id"), ElementsAre("40"));
    // The query is UTF-8 with a capital Í and a space, "paÍs v", and still has to match.
    EXPECT_THAT(entries("buscar=pa%C3%8Ds%20v", "carpeta"), ElementsAre("Terrestre"));
    EXPECT_THAT(entries("buscar=nothing", "id"), IsEmpty());

    for (int i = 0; i < 61; ++i)
        server.addEntry({.name = {"Many"}}, "");
    // One more than the limit was added, so exactly one is left out.
    EXPECT_THAT(entries("buscar=many", "id"), SizeIs(60));
}

TEST_F(Server, GivesDetailsAndCountsVotesAndDownloads) {
    const std::string id = server.addEntry({.category = "70", .picture = "a.png", .likes = 4, .downloads = 7}, "");
    EXPECT_THAT(get("datosg.php?plugin=" + id), HasSubstr(".imagen:|:a.png:|:"));
    get("datosg.php?like=1&plugin=" + id);
    get("datosg.php?descarga=1&plugin=" + id);
    get("datosg.php?descarga=1&plugin=" + id);
    // One vote makes 4 + 1 = 5 and two downloads make 7 + 2 = 9. Asking for the counts doesn't
    // change them.
    EXPECT_EQ(get("datosg.php?carpeta=70&plugin=" + id), "*.nlikes*5_0*.ndescargas*9*\n[*ok*]");
    EXPECT_THAT(entries("categoria=70", "nlikes"), ElementsAre("5"));
    EXPECT_EQ(get("datosg.php?like=1&plugin=999"), "[*error*]");
}

TEST_F(Server, GivesTheNewsSinceADate) {
    // Texts are given in English and then Spanish; a single one serves both languages.
    server.setNews(
        {{"31-12-2024 10:00:00", {"Skins"}, {"Old", "Viejo"}}, {"02-01-2025 08:00:00", {"Skins"}, {"New", "Nuevo"}}});
    const std::string end = ".lastupdate[*02-01-2025 08:00:00*]\n[*ok*]";
    EXPECT_EQ(get("updates.php?idioma=en&simple=1"), "*Skins*\n  New\n  Old\n" + end);
    // The date is that of the older item, which is left out: only what is later counts as news.
    // Without idioma the texts are Spanish.
    EXPECT_EQ(get("updates.php?simple=1&fecha=31-12-2024%2010%3A00%3A00"), "*Skins*\n  Nuevo\n" + end);
    EXPECT_THAT(get("updates.php?titulos=1&simple=1"), StartsWith("------ 02-01-2025 ------\n*Skins*\n"));
    // Nothing is later than the newest item, and an x takes the place of the date.
    EXPECT_EQ(get("updates.php?simple=1&fecha=02-01-2025%2008%3A00%3A00"), ".lastupdate[*x*]\n[*ok*]");
}

TEST_F(Server, ServesAFileOfAnyNameAndLogsTheRawTarget) {
    // The name has characters with a meaning of their own in a URL, and the content a zero byte,
    // hence the explicit length of 3.
    server.addEntry({.file = "-ñ #?%+.tar"}, std::string("a\0b", 3));
    const std::string target = "descargas/-%C3%B1%20%23%3F%25%2B.tar";
    EXPECT_EQ(get(target), std::string("a\0b", 3));
    EXPECT_EQ(fetch("descargas/missing.tar")->status, 404);
    // The log keeps the encoded form. The request for missing.tar has no percent sign, so the
    // filter drops it.
    EXPECT_THAT(server.requests("%"), ElementsAre(base + target));
}

TEST_F(Server, RemembersTheLatestRequestsAndNothingOfAPathThatNoTestAskedFor) {
    // Anyone who reaches the port may send as many requests as they like, each to a path of its own.
    const auto send = [&](int from, int count) {
        httplib::Client client(server.address());
        for (int each = from; each < from + count; ++each)
            client.Get(base + "capturas/" + std::to_string(each) + std::string(2000, 'x') + ".png");
    };
    const int count = static_cast<int>(box::DemoServer::remembered) + 100;
    send(0, count);
    const std::vector<std::string> kept = server.requests();
    ASSERT_THAT(kept, SizeIs(box::DemoServer::remembered));
    // With 100 requests more than are remembered, numbers 0 to 99 are gone and 100 is the oldest.
    // The x after the number keeps it from matching 1000.
    EXPECT_THAT(kept.front(), StartsWith(base + "capturas/100x"));
    EXPECT_THAT(kept.back(), StartsWith(base + "capturas/" + std::to_string(count - 1) + "x"));
#if defined(__SANITIZE_ADDRESS__)
    // What stays allocated once they are answered: the log's bound and no counter for those paths.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    send(count, 5000);
    // 5000 paths of over 2000 bytes each make more than 10 million bytes, so keeping them would
    // far exceed the allowed 2 MiB.
    EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + (2U << 20U));
#else
    // The checks on the log above have run by now; only the count of memory is left out.
    GTEST_SKIP() << "what stays allocated is counted only under AddressSanitizer";
#endif
}

TEST_F(Server, GoesDownAndComesBackOnItsPort) {
    server.goDown();
    // The connection itself is refused, rather than answered with an error status.
    EXPECT_EQ(fetch("screenshd/skin_list.conf").error(), httplib::Error::Connection);
    server.comeBack();
    EXPECT_THAT(get("screenshd/skin_list.conf"), HasSubstr("#end"));
}

TEST_F(Server, GivesTheReplyThatATestAsksFor) {
    server.setReply("updates.php", {500, "\x81"});
    EXPECT_EQ(fetch("updates.php")->status, 500);
    server.computeReply("updates.php", [this](const auto& query) {
        // The parameter arrives decoded, b%26c as "b&c". The usual reply can still be had while it
        // is replaced, so a test can build on it.
        return box::DemoServer::Reply{200, query.at("a") + server.usualReply("updates.php", query).body};
    });
    EXPECT_THAT(get("updates.php?a=b%26c"), StartsWith("b&c------"));
    server.restore("updates.php");
    EXPECT_THAT(get("updates.php?a=b"), StartsWith("------"));
}

TEST_F(Server, CutsStallsAndTricklesDownloads) {
    const std::string path = "descargas/a.tar";
    server.addEntry({.file = "a.tar"}, "12345678");

    server.cut(path);
    // The cut comes after half of the 8 bytes.
    EXPECT_EQ(startDownload(path).get(), "1234");
    // The cut outlasts the first request: an attempt to fetch the rest from byte 4 on is turned
    // away.
    EXPECT_EQ(fetch(path, {{"Range", "bytes=4-"}})->status, 503);

    server.stall(path);
    auto released = startDownload(path);
    // Lifting the stall sends the remaining half to the client that is still waiting.
    server.restore(path);
    EXPECT_EQ(released.get(), "12345678");

    // A stall with a duration ends by itself, without restore.
    server.stall(path, std::chrono::milliseconds(1));
    EXPECT_EQ(startDownload(path).get(), "12345678");

    // At an hour between pieces the test could never finish, so the whole file arrives only
    // because restore ends the trickle for a download already under way.
    server.trickle(path, std::chrono::hours(1));
    auto trickling = startDownload(path);
    server.restore(path);
    EXPECT_EQ(trickling.get(), "12345678");

    server.trickle(path, std::chrono::hours(1));
    auto abandonedTrickle = startDownload(path);
    server.goDown();
    // Going down must end a waiting download as well. A trickle has sent a single byte by then,
    // while the stall below has sent half the file.
    EXPECT_EQ(abandonedTrickle.get(), "1");
    server.comeBack();

    server.stall(path);
    auto abandoned = startDownload(path);
    server.goDown();
    EXPECT_EQ(abandoned.get(), "1234");
}

} // namespace
