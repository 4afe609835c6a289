#include "input/encoding_hints.h"

#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The name in a single-byte code page; empty when a character has no byte
// there.
std::string encodedIn(unsigned number, std::string_view name) {
    CodePage page;
    EXPECT_TRUE(builtInCodePage(number, page));
    std::string bytes;
    for (std::size_t at = 0; at < name.size();) {
        char32_t character = decodeUtf8(name, at);
        int found = -1;
        for (int byte = 0; byte < 256 && found < 0; ++byte) {
            if (page.characters[byte] == character) found = byte;
        }
        if (found < 0) return {};
        bytes += static_cast<char>(found);
    }
    return bytes;
}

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
    EXPECT_FALSE(looksLikeOemText("D:\\Pics\\Set01\\a.jpg,12\r\n"));
}

TEST(Utf8Damage, CountsStrayBytesAgainstRealCharacters) {
    std::string listing;
    for (int i = 0; i < 60; ++i)
        listing += "D:\\B\xC3\xBC"
                   "cher\\f" +
                   std::to_string(i) + ".txt,1\n";
    EXPECT_FALSE(nearlyUtf8(utf8DamageOf(listing))); // no invalid byte at all
    std::string pasted = listing + "D:\\M\xFCller\\g.txt,2\n";
    Utf8Damage damage = utf8DamageOf(pasted);
    EXPECT_EQ(damage.invalidBytes, 1u);
    EXPECT_EQ(damage.multiByteCharacters, 60u);
    EXPECT_EQ(damage.firstInvalid, listing.size() + 4);
    EXPECT_TRUE(nearlyUtf8(damage));
    // A listing in a code page with a few UTF-8-looking pairs is no UTF-8.
    EXPECT_FALSE(nearlyUtf8(utf8DamageOf("D:\\M\xFCller\\\xE9t\xE9\\\xC3\xA9,1\n")));
    EXPECT_FALSE(nearlyUtf8(utf8DamageOf("D:\\M\xFCller\\a,1\n")));
}

} // namespace
