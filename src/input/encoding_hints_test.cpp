/*
 * Checks the encoding guesses (looksLikeOemText, oemEvidence, doubleByteEvidence, and utf8DamageOf
 * with nearlyUtf8) against listings built from real folder names. encodedIn turns each UTF-8 name
 * into a code page's bytes through that page's built-in table, and listingLine wraps the result as
 * one CSV line of a path listing. Each guess is checked on single lines and on whole listings, so
 * it must hold both line by line and summed over many lines.
 */
#include "input/encoding_hints.h"

#include "text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// The name in a code page, found through its table (pairs of a double-byte
// one included); empty when a character has no bytes there.
std::string encodedIn(unsigned number, std::string_view name) {
    // EXPECT_TRUE, not ASSERT_TRUE, because gtest's ASSERT macros return from the function and so
    // only work where it returns void.
    CodePage page;
    EXPECT_TRUE(builtInCodePage(number, page));
    std::string bytes;
    // decodeUtf8 moves at past each character it reads, so the loop takes one UTF-8 character per
    // turn.
    for (std::size_t at = 0; at < name.size();) {
        char32_t character = decodeUtf8(name, at);
        std::string found;
        // Lead bytes are skipped because they never stand alone in the page. The search stops at
        // the first hit, so a character found at two bytes takes the lower one.
        for (int byte = 0; byte < 256 && found.empty(); ++byte) {
            if (!page.leads(static_cast<unsigned char>(byte)) && page.characters[byte] == character)
                found = std::string(1, static_cast<char>(byte));
        }
        // Pairs are searched only when no single byte matched. When lead is not a lead byte, the
        // inner loop's condition fails at once; the break ends the inner loop, and the non-empty
        // found ends the outer one.
        for (int lead = 0x81; lead <= 0xFE && found.empty(); ++lead) {
            for (int second = 0x40; second <= 0xFE && page.leads(static_cast<unsigned char>(lead));
                 ++second) {
                if (page.pairCharacter(static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(second)) == character) {
                    found = {static_cast<char>(lead), static_cast<char>(second)};
                    break;
                }
            }
        }
        // One character the page cannot hold empties the whole result, which the callers'
        // ASSERT_FALSE(...empty()) turns into a failure naming the folder.
        if (found.empty()) return {};
        bytes += found;
    }
    return bytes;
}

// For example, encodedIn(850, "Café") is "Caf\x82", which gives "D:\Fotos\Caf\x82\a.jpg,1\r\n".
std::string listingLine(const std::string &folder) {
    return "D:\\Fotos\\" + folder + "\\a.jpg,1\r\n";
}

// Real folder names, as cmd's dir writes them in code page 850 and as
// Windows programs write them in code page 1252.
struct Language {
    const char *name;
    std::vector<const char *> folders;
};
const Language LANGUAGES[] = {
    {"French",
     {"Café", "Société Générale", "Marché de Noël", "Élève", "Père Noël", "Bibliothèque", "Garçon",
      "Août 2019", "Hôtel de Ville", "Crème brûlée", "Leçons de piano", "Noël à Paris"}},
    {"German",
     {"Müller", "Größe", "Straße", "Bücher", "Köln", "Übersicht", "Änderungen", "Öffnungszeiten",
      "Fußball", "Mädchen", "Schön", "Gemälde"}},
    {"Spanish",
     {"Señor", "Año Nuevo", "Música", "Canción", "Educación", "Niño", "Árbol", "Pequeño",
      "Fotografía", "Mañana"}},
    {"Portuguese",
     {"São Paulo", "Ações", "Informação", "Férias", "Coração", "Mãe", "Avó", "Lições",
      "Pôr do sol"}},
    {"Scandinavian",
     {"Göteborg", "Århus", "København", "Smørrebrød", "Blåbær", "Malmö", "Fjällräven", "Øresund",
      "Jönköping", "Tromsø"}},
};
// Names that only Windows-1252 can hold, with its punctuation and letters
// that lie where code page 850 has letters.
const char *const ANSI_ONLY[] = {"Don’t Stop",    "2019–2020",    "Preis 5€",   "Šibenik",
                                 "Žilina",        "Cœur",         "Œuvres",     "L’été",
                                 "Rock ’n’ Roll", "Smith’s Pics", "“Best of”",  "Brand—New",
                                 "Hafen – Köln",  "Mötley Crüe",  "Ça va – été"};

// A single Windows-1252 line must never read as OEM, even where its bytes are letters in code page
// 850. A whole 850 listing of one language must read as OEM.
TEST(LooksLikeOemText, FindsOemListingsAndNeverRealAnsiNames) {
    for (const Language &language : LANGUAGES) {
        std::string oemListing;
        std::string ansiListing;
        for (const char *folder : language.folders) {
            std::string oem = encodedIn(850, folder);
            std::string ansi = encodedIn(1252, folder);
            ASSERT_FALSE(oem.empty()) << folder;
            ASSERT_FALSE(ansi.empty()) << folder;
            oemListing += listingLine(oem);
            ansiListing += listingLine(ansi);
            // Line by line, so that no single 1252 name is taken for OEM.
            EXPECT_FALSE(looksLikeOemText(listingLine(ansi))) << language.name << ": " << folder;
        }
        EXPECT_TRUE(looksLikeOemText(oemListing)) << language.name;
        EXPECT_FALSE(looksLikeOemText(ansiListing)) << language.name;
    }
    std::string ansiListing;
    for (const char *folder : ANSI_ONLY) {
        std::string ansi = encodedIn(1252, folder);
        ASSERT_FALSE(ansi.empty()) << folder;
        ansiListing += listingLine(ansi);
        EXPECT_FALSE(looksLikeOemText(listingLine(ansi))) << folder;
    }
    EXPECT_FALSE(looksLikeOemText(ansiListing));
    // Plain ASCII holds no byte above 0x7F, so it gives no OEM sign.
    EXPECT_FALSE(looksLikeOemText("D:\\Pics\\Set01\\a.jpg,12\r\n"));
}

TEST(OemEvidence, StopsOnlyWhenTheOemWordsClearlyOutvote) {
    std::string oemListing;
    for (const Language &language : LANGUAGES) {
        for (const char *folder : language.folders)
            oemListing += listingLine(encodedIn(850, folder));
    }
    // All five languages' 850 names together must give Strong.
    EXPECT_EQ(oemEvidence(oemListing), Evidence::Strong);
    // Two folders, as cmd's dir writes them: a hint, not a stop.
    EXPECT_EQ(oemEvidence(listingLine("Caf\x82") + listingLine("Se\xA4or")), Evidence::Weak);
    // Four OEM words against two Windows-1252 ones.
    std::string mixed;
    // Four 850 names alone give Strong; the next step adds two 1252 names to this same string.
    for (const char *folder : {"Café", "Señor", "Müller", "Niño"})
        mixed += listingLine(encodedIn(850, folder));
    EXPECT_EQ(oemEvidence(mixed), Evidence::Strong);
    for (const char *folder : {"Café", "Señor"})
        mixed += listingLine(encodedIn(1252, folder));
    // The same four OEM names, now with two 1252 names beside them, drop to Weak.
    EXPECT_EQ(oemEvidence(mixed), Evidence::Weak);
}

struct DoubleByteCase {
    unsigned codePage;
    std::vector<const char *> folders;
};
// Some names hold a backslash, so they make two folders on their line.
const DoubleByteCase DOUBLE_BYTE_LISTINGS[] = {
    {932, {"ソフト", "表示", "写真\\旅行", "能力", "十月", "会議資料", "デジカメ", "音楽\\ジャズ"}},
    {936, {"照片", "旅行", "音乐\\爵士", "文档", "会议资料", "北京", "家庭视频", "工作"}},
    {949, {"사진", "여행", "음악\\재즈", "문서", "회의 자료", "서울", "가족 동영상", "작업"}},
    {950, {"照片", "旅行", "音樂\\爵士", "文件", "會議資料", "台北", "功能", "許可"}},
};

TEST(DoubleByteEvidence, NamesTheCodePageOfRealListingsAndSparesWesternOnes) {
    for (const DoubleByteCase &listing : DOUBLE_BYTE_LISTINGS) {
        std::string text;
        for (const char *folder : listing.folders)
            text += listingLine(encodedIn(listing.codePage, folder));
        DoubleByteEvidence found = doubleByteEvidence(text);
        // Beyond Strong, the page that made the listing must be among the code pages the evidence
        // names.
        EXPECT_EQ(found.evidence, Evidence::Strong) << listing.codePage;
        EXPECT_NE(std::find(found.codePages.begin(), found.codePages.end(), listing.codePage),
                  found.codePages.end())
            << listing.codePage;
        // Two names alone are a hint.
        std::string two = listingLine(encodedIn(listing.codePage, listing.folders[0]));
        // One line of the page's bytes is never enough for Strong.
        EXPECT_EQ(doubleByteEvidence(two).evidence, Evidence::Weak) << listing.codePage;
    }
    std::string western;
    for (const Language &language : LANGUAGES) {
        for (const char *folder : language.folders) {
            western += listingLine(encodedIn(1252, folder));
            // One folder from cmd's dir may make a Japanese pair or two by
            // chance (Élève), which the 850 rule outvotes; never strong.
            EXPECT_NE(doubleByteEvidence(listingLine(encodedIn(850, folder))).evidence,
                      Evidence::Strong)
                << folder;
        }
    }
    for (const char *folder : ANSI_ONLY)
        western += listingLine(encodedIn(1252, folder));
    // No Western 1252 listing, ANSI_ONLY names included, may give any double-byte evidence.
    EXPECT_EQ(doubleByteEvidence(western).evidence, Evidence::None);
    for (const Language &language : LANGUAGES) {
        std::string oemListing;
        for (const char *folder : language.folders)
            oemListing += listingLine(encodedIn(850, folder));
        // A whole 850 listing per language must not reach Strong either.
        EXPECT_NE(doubleByteEvidence(oemListing).evidence, Evidence::Strong) << language.name;
    }
    // A Western listing with a few of 1252's rare bytes, each alone.
    EXPECT_EQ(doubleByteEvidence(listingLine("Caf\x82") + listingLine("Se\xA4or") +
                                 listingLine("\x84Zitat\x93"))
                  .evidence,
              Evidence::None);
}

TEST(Utf8Damage, CountsStrayBytesAgainstRealCharacters) {
    std::string listing;
    for (int i = 0; i < 60; ++i)
        listing += "D:\\B\xC3\xBC"
                   "cher\\f" +
                   std::to_string(i) + ".txt,1\n";
    // Sixty lines, each with ü as the valid pair C3 BC: with no invalid byte at all, this is plain
    // UTF-8 and not "nearly" so.
    EXPECT_FALSE(nearlyUtf8(utf8DamageOf(listing))); // no invalid byte at all
    std::string pasted = listing + "D:\\M\xFCller\\g.txt,2\n";
    Utf8Damage damage = utf8DamageOf(pasted);
    EXPECT_EQ(damage.invalidBytes, 1u);
    EXPECT_EQ(damage.multiByteCharacters, 60u);
    // The lone 0xFC byte stands after "D:\M", 4 bytes into the pasted line, so it sits at
    // listing.size() + 4.
    EXPECT_EQ(damage.firstInvalid, listing.size() + 4);
    EXPECT_TRUE(nearlyUtf8(damage));
    // A listing in a code page with a few UTF-8-looking pairs is no UTF-8.
    EXPECT_FALSE(nearlyUtf8(utf8DamageOf("D:\\M\xFCller\\\xE9t\xE9\\\xC3\xA9,1\n")));
    // One invalid byte with no real multi-byte character leaves nothing to outweigh it.
    EXPECT_FALSE(nearlyUtf8(utf8DamageOf("D:\\M\xFCller\\a,1\n")));
}

} // namespace
