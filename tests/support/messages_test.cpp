/*
 * Checks the message table and the language helpers. languagecode maps exact tags to numbers.
 * getmessage fills a caller's string with a numbered text in one of three languages, or leaves the
 * string untouched. environmentlanguage picks the language from locale variables read through a
 * supplied function, and statustext translates whole status texts. Expected texts are compared
 * character for character, blanks included.
 */
#include "support/messages.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace morvalen::support {
namespace {

// getmessage writes into text only when both the number and the language are in the table. The
// empty default therefore shows a miss as "", and a given starting text shows whether anything was
// written.
std::string message(std::string_view language, int16_t number, std::string text = "") {
    getmessage(language, number, text);
    return text;
}

// Numbers every language must provide. The table may hold more, but each of these must appear in
// it exactly once.
const std::vector<int16_t> kNumbers = {
    10,  50,  100, 101, 102, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290,
    291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306,
    340, 341, 600, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610, 611, 612, 613,
    614, 615, 616, 617, 618, 619, 620, 621, 622, 623, 624, 625, 626, 590, 591};

TEST(MessagesTest, LanguageCodesAreExactAndCaseSensitive) {
    // Each tag maps to its own fixed number. The match is exact, so a change of case, padding or a
    // longer word gives nullopt.
    EXPECT_EQ(languagecode("fr"), 33);
    EXPECT_EQ(languagecode("en"), 44);
    EXPECT_EQ(languagecode("de"), 49);
    for (const char* tag : {"EN", "Fr", "", "fr ", "es", "english"}) {
        EXPECT_EQ(languagecode(tag), std::nullopt) << tag;
    }
    EXPECT_EQ(defaultmessagelanguage, "fr");
}

// The messages differ in each language; captions may share a word ("OK",
// "Options"), but none is missing in any language.
TEST(MessagesTest, EveryNumberHasThreeLanguagesAndNothingElseIsFound) {
    for (int16_t number : kNumbers) {
        SCOPED_TRACE(number);
        const std::string fr = message("fr", number);
        const std::string en = message("en", number);
        const std::string de = message("de", number);
        // Only fr against en and en against de are compared, so French and German may coincide.
        EXPECT_NE(fr, en);
        EXPECT_NE(en, de);
    }
    std::set<int16_t> table;
    for (const MessageEntry& e : messagetable()) {
        SCOPED_TRACE(e.number);
        // insert returns false for a number already seen, so a repeated table entry fails here.
        EXPECT_TRUE(table.insert(e.number).second) << "twice in the table";
        for (std::string_view language : messagelanguages) {
            EXPECT_FALSE(message(language, e.number).empty()) << language;
        }
    }
    for (int16_t number : kNumbers) EXPECT_EQ(table.count(number), 1u) << number;

    // Numbers just outside the table's ranges, a negative number and the largest int16_t all leave
    // the text as given.
    for (int16_t number : {0, 1, 103, 279, 307, 499, -1, 32767}) {
        EXPECT_EQ(message("fr", number), "") << number;
        EXPECT_EQ(message("de", number, "unchanged"), "unchanged") << number;
    }
    // An uppercase tag is not a language, so the text is left unchanged; with an empty tag and no
    // starting text the result is "".
    EXPECT_EQ(message("EN", 297, "unchanged"), "unchanged");
    EXPECT_EQ(message("", 295), "");
}

// The locale's language as gettext would pick a catalogue, French when the table
// lacks it.
TEST(MessagesTest, EnvironmentLanguageFollowsTheLocale) {
    using Environment = std::map<std::string, std::string>;
    // The cases show the order: a nonempty LC_ALL, then LC_MESSAGES, then LANG, with region,
    // codeset and modifier ignored. LANGUAGE is a colon list whose first known entry wins; when
    // none is known the locale's language is used, and LANGUAGE is ignored under C or POSIX. An
    // unknown result becomes "fr".
    const std::pair<Environment, const char*> cases[] = {
        {{}, "fr"},
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "fr_CA.UTF-8"}}, "fr"},
        {{{"LANG", "de"}}, "de"},
        {{{"LANG", "de_AT.ISO-8859-1@euro"}}, "de"},
        {{{"LANG", "it_IT.UTF-8"}}, "fr"},
        {{{"LANG", "C.UTF-8"}}, "fr"},
        {{{"LANG", "POSIX"}}, "fr"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, "fr"},  // no catalogue under C
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}},
         "fr"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}, "en"},  // empty counts as unset
        {{{"LANG", "it_IT.UTF-8"}, {"LANGUAGE", "it:de:en"}}, "de"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "es:pt"}}, "de"},
        {{{"LANG", "it_IT.UTF-8"}, {"LANGUAGE", ":"}}, "fr"},
    };
    for (const auto& [environment, expected] : cases) {
        std::string shown;
        for (const auto& [name, value] : environment) shown += name + "=" + value + " ";
        // Stands in for getenv and returns nullptr for an unset name, so the process environment
        // is never read.
        const auto reader = [&environment](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(environmentlanguage(reader), expected) << shown;
    }
}

TEST(MessagesTest, TextsAreExactWithBlanksAccentsAndSpelling) {
    struct Case {
        const char* language;
        int16_t number;
        const char* text;
    };
    // Leading and trailing blanks are part of the texts, German 295 and 297 share one sentence,
    // and 306 keeps %1 unreplaced.
    const Case cases[] = {
        {"fr", 295, "Tous les fichiers ont été archivés avec succès"},
        {"en", 297, "All files were extracted successfully."},
        {"de", 295, "Alle Dateien wurden erfolgreich behandelt."},
        {"de", 297, "Alle Dateien wurden erfolgreich behandelt."},
        {"fr", 294, "Un problème a été rencontré : l'opération a été interrompue "},
        {"fr", 302, " (des fichiers non traités - voir le log des erreurs - sont au nombre de : "},
        {"en", 302, " (not archived files are reported - see error log : "},
        {"de", 302, " (nicht gehandelte Dateien sind angemeldet - sehen Sie den Fehler-Log : "},
        {"fr", 282, "ZIP OP. : répertoire source  ; UNZIP OP. : archive source"},
        {"de", 292, "Abbrechen-Bestaetigung "},
        {"fr", 288, "Source"},
        {"en", 288, "Source : "},
        {"en", 296, "An error has occured : check the validity of the archive file."},
        {"en", 293, "Your selections/options are refused, have them checked pleased"},
        {"fr", 101, "Confirmez que l'archive sera détruite"},
        {"fr", 102, "L'archive existe déjà, elle sera remplacée ?"},
        {"de", 102, "Das Archiv existiert bereits, wird es ersetzt?"},
        {"fr", 284, "Confirmation des sélections"},
        {"de", 50, "Ueber Morvalen"},
        {"fr", 10, "fermer"},
        {"fr", 291, "Le traitement N'EST PAS terminé, voulez-vous vraiment quitter ?"},
        {"en", 299,
         "Within a few secondes will the program be completely stopped (please wait the "
         "interrupted message)"},
        {"fr", 303,
         "Traitement terminé avec succès mais des fichiers ont été ignorés : voir le log du mode "
         "sécurisé"},
        {"de", 304,
         "Das Dateisystem des ausgewählten Units erlaubt keine Erstellung von Dateien mit einer "
         "Größe von mehr als 4 GB; Das Archiv wird teilweise und abgeschnitten."},
        // The stop messages say what was done, never ask the user to clean up.
        {"fr", 305, "Morvalen arrêté ; l'archive inachevée a été supprimée."},
        {"en", 305, "Morvalen stopped; the unfinished archive was removed."},
        {"de", 305, "Morvalen angehalten; das unvollständige Archiv wurde entfernt."},
        {"fr", 306, "Morvalen arrêté ; %1 fichiers ont été extraits."},
        {"en", 306, "Morvalen stopped; %1 files were extracted."},
        {"de", 306, "Morvalen angehalten; %1 Dateien wurden extrahiert."},
    };
    for (const Case& c : cases) {
        // Starting from "previous" shows that getmessage replaces the text rather than appending
        // to it.
        EXPECT_EQ(message(c.language, c.number, "previous"), c.text)
            << c.language << " " << c.number;
    }
}

// The status bar speaks the window's language: French and English keep the texts
// the program builds, German has its own, a number after a known beginning stays.
TEST(MessagesTest, StatusTextsFollowTheLanguage) {
    struct Case {
        const char* language;
        std::string text, shown;
    };
    // German replaces a whole known text, or a known beginning followed by " : " whose remainder
    // stays as written. A text with anything appended, a text not in the table, and the fr, en and
    // unknown tags all come back unchanged.
    const Case cases[] = {
        {"fr", "terminated", "terminated"},
        {"en", "reading file tree ...", "reading file tree ..."},
        {"de", "terminated", "beendet"},
        {"de", "Size of files in bytes : 1234", "Größe der Dateien in Bytes : 1234"},
        {"de", "waiting end of zip : packing...", "Warten auf das Ende des Packens : packing..."},
        {"de", "SM=1", "SM=1"},                // not a text of the table
        {"de", "terminated!", "terminated!"},  // only whole texts
        {"xx", "terminated", "terminated"},
    };
    for (const Case& c : cases) EXPECT_EQ(statustext(c.language, c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace morvalen::support
