/*
 * Holds the program's user-visible texts in one constant table, where each numbered entry carries
 * a French, an English and a German column, and looks them up by a language tag. Only the tags fr,
 * en and de map to a column, through languagecode; any other tag makes the lookups return nothing
 * or leave the text as given. environmentlanguage picks a tag from the process environment, and
 * message or getmessage then fetch an entry's column by number with a linear scan. statustext
 * works the other way for status-bar texts: it matches a text against the fr column of the status
 * range and swaps in the chosen language's column, keeping any trailing detail. The only state is
 * the read-only table, so the calls need no particular order.
 */
#include "support/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace morvalen::support {
namespace {

// The texts are shown to users exactly as written here, blanks included.
constexpr MessageEntry kMessages[] = {
    {10, "fermer", "close", "schliessen"},
    {50, "A Propos", "About", "Ueber Morvalen"},
    {100,
     "Veuillez confirmer que le traitement sera non récursif : les sous-répertoires ne seront pas "
     "inclus dans l'archive",
     "Confirm the non-recursive operation : sub-directories will not be present in the archive",
     "Bestätigen Sie den nicht rekursiven Vorgang: Unterverzeichnisse sind im Archiv nicht "
     "vorhanden"},
    {101, "Confirmez que l'archive sera détruite", "Confirm archive will be destroyed",
     "Bestätigen Sie, dass das Archiv zerstört wird"},
    {102, "L'archive existe déjà, elle sera remplacée ?",
     "The archive already exists, it will be replaced ?",
     "Das Archiv existiert bereits, wird es ersetzt?"},
    {280, "Tous les fichiers sont copiés dans la racine du répertoire de sortie",
     "All files are copied in the root of the output directory",
     "Alle Dateien sind im Stamm des Ausgang-Verzeichnis kopiert"},
    {281, "Les fichiers seront désarchivés avec leur chemin complet à l'exception du nom de volume",
     "The files will be unzipped with their full path except for the drive name",
     "Die Dateien werden mit ihren vollstaendigen Pfadnamen kopiert"},
    {282, "ZIP OP. : répertoire source  ; UNZIP OP. : archive source",
     "For ZIP OP. source directory ; for UNZIP OP. source archive",
     "ZIP OP. : Quell-Verzeichnis ; UNZIP OP. : Quell-Archive-Datei"},
    {283, "ZIP OP. : chemin du répertoire destination de l'archive",
     "For ZIP OP. destination path of archive",
     "ZIP OP. : Pfad des Ziel-Verzeichnis der Archive-Datei"},
    {284, "Confirmation des sélections", "Confirmation of options", "Bestaetigung der Waehlen"},
    {285, "Les sélections suivantes s'appliqueront :", "The following options will apply :",
     "Die folgenden Waehlen werden angewendet :"},
    {286, "oui", "yes", "ja"},
    {287, "non", "no", "nein"},
    {288, "Source", "Source : ", "Quell-Verzeichnis : "},
    {289, "Destination", "Destination : ", "Ziel-Verzeichnis : "},
    {290, "Extrait vers", "Unzipped to : ", "Unzipped zu : "},
    {291, "Le traitement N'EST PAS terminé, voulez-vous vraiment quitter ?",
     "The operation is NOT terminated, do you really want to leave ?",
     "Die Behandlung ist NICHT geendet, wollen Sie wirklich aufhoeren ?"},
    {292, "Confirmation Abandon", "Abort confirmation", "Abbrechen-Bestaetigung "},
    {293, "Vos sélections/options sont refusées, veuillez les vérifier",
     "Your selections/options are refused, have them checked pleased",
     "Ihre Auswaehle oder Optionen sind nicht angenommen, ueberpruefen Sie sie, bitte"},
    {294, "Un problème a été rencontré : l'opération a été interrompue ",
     "Something went wrong and the operation was aborted.",
     "Ein Fehler ist aufgetreten : der Prozess wurde abgebrochen"},
    {295, "Tous les fichiers ont été archivés avec succès", "All files were archived successfully.",
     "Alle Dateien wurden erfolgreich behandelt."},
    {296, "Une erreur s'est produite : vérifiez la validité du fichier archive.",
     "An error has occured : check the validity of the archive file.",
     "Ein Fehler ist aufgetreten : ueberpruefen Sie die Gueltigkeit der Archiv-Datei."},
    {297, "Tous les fichiers ont été extraits avec succès",
     "All files were extracted successfully.", "Alle Dateien wurden erfolgreich behandelt."},
    {298,
     "Une erreur s'est produite : vérifiez la présence des fichiers dans le répertoire "
     "destination.",
     "An error has occured : check the files in extracted in destination path.",
     "Ein Fehler ist aufgetreten : ueberpruefen Sie die Dateien im Ziel-Pfad."},
    {299,
     "Dans quelques secondes le programme sera complètement arrêté (attendre SVP le message "
     "d'interruption)",
     "Within a few secondes will the program be completely stopped (please wait the interrupted "
     "message)",
     "Das Programm wird innerhalb einiger Sekunden voellig gehaltet (warten Sie bitte die "
     "Abbrechungsmeldung)."},
    {300,
     "Programme Morvalen interrompu : supprimer SVP les archives et/ou fichiers dans le dossier "
     "destination.",
     "Program Morvalen was interrupted : please delete archives and/or files in destination "
     "folder.",
     "Das Program Morvalen wurde abgebrochen : entfernen Sie bitte die Archiven und/oder Dateien "
     "im Ziel-Pfad."},
    {301,
     "Active le log des erreurs rencontrées sur accès aux fichiers dans l'arborescence archivée ; "
     "traitement environ deux fois plus long",
     "Activate error logging of access errors to files in the archived filetree ; operation lasts "
     "twice as long",
     "Erzeugt ein Fehler-Logging des Zugang zu den Dateien in der archivierten Baumstruktur ; der "
     "Prozess braucht doppelte Dauer"},
    {302, " (des fichiers non traités - voir le log des erreurs - sont au nombre de : ",
     " (not archived files are reported - see error log : ",
     " (nicht gehandelte Dateien sind angemeldet - sehen Sie den Fehler-Log : "},
    {303,
     "Traitement terminé avec succès mais des fichiers ont été ignorés : voir le log du mode "
     "sécurisé",
     "Zip operation was successful but some files were ignored : see the safe modus log",
     "Die Behandlung ist gut ausgekommen aber einige Dateien wurden nicht archiviert : sehen Sie "
     "den Safemodus-Log"},
    {304,
     "Le système de fichier de l'unité sélectionnée ne permet pas de créer des fichiers de taille "
     "supérieure à 4Gb ; l'archive sera partielle et tronquée.",
     "The file system of the selected unit does not allow to create files of size above 4Gb ; the "
     "archive file will be partial and truncated.",
     "Das Dateisystem des ausgewählten Units erlaubt keine Erstellung von Dateien mit einer Größe "
     "von mehr als 4 GB; Das Archiv wird teilweise und abgeschnitten."},
    {305, "Morvalen arrêté ; l'archive inachevée a été supprimée.",
     "Morvalen stopped; the unfinished archive was removed.",
     "Morvalen angehalten; das unvollständige Archiv wurde entfernt."},
    {306, "Morvalen arrêté ; %1 fichiers ont été extraits.",
     "Morvalen stopped; %1 files were extracted.",
     "Morvalen angehalten; %1 Dateien wurden extrahiert."},
    {340, "Ce chemin n'existe pas :", "This path does not exist:", "Dieser Pfad existiert nicht:"},
    {341, "Ni un dossier ni une archive ZIP (.zip) :", "Neither a folder nor a ZIP archive (.zip):",
     "Weder ein Ordner noch ein ZIP-Archiv (.zip):"},
    // Results and refusals of the starts and of the unzip.
    {342, "File has not the extension \"zip\"", "File has not the extension \"zip\"",
     "Die Datei hat nicht die Endung \"zip\""},
    {343, "Extraction of all files has been done", "Extraction of all files has been done",
     "Alle Dateien wurden entpackt"},
    {344, "Extraction failed", "Extraction failed", "Entpacken fehlgeschlagen"},
    {345, "No directory selected", "No directory selected", "Kein Verzeichnis gewählt"},
    {346, "a zip file must be selected", "a zip file must be selected",
     "eine ZIP-Datei muss gewählt werden"},
    {347, "Zip file could not be opened !", "Zip file could not be opened !",
     "Die ZIP-Datei konnte nicht geöffnet werden !"},
    {348, "Extract Directory", "Extract Directory", "Zielverzeichnis"},
    {349, "Please confirm the extract directory : ", "Please confirm the extract directory : ",
     "Bitte bestätigen Sie das Zielverzeichnis : "},
    {350, "Mode thread désactivé", "Thread mode turned off", "Thread-Modus ausgeschaltet"},
    {351, "le fichier  ne peut être ouvert : ", "the file cannot be opened : ",
     "die Datei kann nicht geöffnet werden : "},
    {352, "will close", "will close", "wird geschlossen"},
    {353, "invalid path : ", "invalid path : ", "ungültiger Pfad : "},
    {354, "The worker thread could not be created", "The worker thread could not be created",
     "Der Arbeitsthread konnte nicht erstellt werden"},
    {355, "erreur d'écriture du fichier  : ", "error writing the file : ",
     "Fehler beim Schreiben der Datei : "},
    {356, "Operation could not be changed", "Operation could not be changed",
     "Die Operation konnte nicht geändert werden"},
    // The status bar's texts; those ending in ": " begin a longer text.
    {360, "starting ...", "starting ...", "Start ..."},
    {361, "reading file tree ...", "reading file tree ...", "Dateibaum wird gelesen ..."},
    {362, "examining zip file ...", "examining zip file ...", "ZIP-Datei wird untersucht ..."},
    {363, "writing archive ...", "writing archive ...", "Archiv wird geschrieben ..."},
    {364, "seeking info ...", "seeking info ...", "Informationen werden gesucht ..."},
    {365, "zipping files ...", "zipping files ...", "Dateien werden gepackt ..."},
    {366, "extracting files ...", "extracting files ...", "Dateien werden entpackt ..."},
    {367, "saving archive ...", "saving archive ...", "Archiv wird gespeichert ..."},
    {368, "building directory ...", "building directory ...", "Verzeichnis wird erstellt ..."},
    {369, "starting list archive ...", "starting list archive ...",
     "Archivliste wird begonnen ..."},
    {370, "list archive done", "list archive done", "Archivliste fertig"},
    {371, "ending ...", "ending ...", "Abschluss ..."},
    {372, "aborting ...", "aborting ...", "Abbruch ..."},
    {373, "done", "done", "fertig"},
    {374, "stopped", "stopped", "angehalten"},
    {375, "failed", "failed", "fehlgeschlagen"},
    {376, "terminated", "terminated", "beendet"},
    {377, "reading ...", "reading ...", "Lesen ..."},
    {378, "opening ...", "opening ...", "Öffnen ..."},
    {379, "examining ...", "examining ...", "Untersuchen ..."},
    {380, "writing ...", "writing ...", "Schreiben ..."},
    {381, "seeking infos ...", "seeking infos ...", "Informationen suchen ..."},
    {382, "unzipping ...", "unzipping ...", "Entpacken ..."},
    {383, "stopping ...", "stopping ...", "Wird angehalten ..."},
    {384, "zip processing terminated", "zip processing terminated", "Packen beendet"},
    {385, "unzip processing terminated", "unzip processing terminated", "Entpacken beendet"},
    {386,
     "Size of files in bytes : ", "Size of files in bytes : ", "Größe der Dateien in Bytes : "},
    {387, "waiting end of zip process : ", "waiting end of zip process : ",
     "Warten auf das Ende des Packens : "},
    {388, "waiting end of unzip process : ", "waiting end of unzip process : ",
     "Warten auf das Ende des Entpackens : "},
    {389, "waiting end of zip : ", "waiting end of zip : ", "Warten auf das Ende des Packens : "},
    {390,
     "waiting end of unzip : ", "waiting end of unzip : ", "Warten auf das Ende des Entpackens : "},
    {600, "Ouvrir une archive...", "Open archive...", "Archiv öffnen..."},
    {601, "Extraire la sélection...", "Extract selected...", "Auswahl entpacken..."},
    {602, "Ajouter des fichiers...", "Add files...", "Dateien hinzufügen..."},
    {603, "Tester l'archive", "Test archive", "Archiv testen"},
    {604, "Filtrer", "Filter", "Filtern"},
    {605, "Dans un dossier nommé d'après l'archive", "Into a folder named after the archive",
     "In einen Ordner mit dem Namen des Archivs"},
    {606, "Nom", "Name", "Dateiname"},
    {607, "Taille", "Size", "Größe"},
    {608, "Compressé", "Packed", "Gepackt"},
    {609, "Gain", "Ratio", "Rate"},
    {610, "Modifié", "Modified", "Geändert"},
    {611, "Méthode", "Method", "Methode"},
    {612, "Chiffré", "Encrypted", "Verschlüsselt"},
    {613, "Niveau de compression", "Compression level", "Kompressionsstufe"},
    {614, "Sans compression", "Stored", "Ohne Kompression"},
    {615, "La plus rapide", "Fastest", "Schnellste"},
    {616, "Normale", "Normal", "Standard"},
    {617, "Maximale", "Maximum", "Maximal"},
    {618, "Éléments intacts : %1", "Sound entries: %1", "Fehlerfreie Einträge: %1"},
    {619, "en erreur", "failed", "fehlerhaft"},
    {620, "Éléments extraits : %1", "Entries extracted: %1", "Entpackte Einträge: %1"},
    {621, "Renommés (nom déjà pris) : %1", "Renamed (name taken): %1",
     "Umbenannt (Name vergeben): %1"},
    {622, "Éléments ajoutés : %1", "Entries added: %1", "Hinzugefügte Einträge: %1"},
    {623, "L'archive ne peut pas être lue", "The archive cannot be read",
     "Das Archiv kann nicht gelesen werden"},
    {624, "Opération arrêtée : l'archive n'a pas changé", "Stopped: the archive did not change",
     "Angehalten: das Archiv wurde nicht geändert"},
    {625, "oui", "yes", "ja"},
    {626, "Archives récentes", "Recent archives", "Zuletzt geöffnete Archive"},
    {627, "Enregistrer l'archive sous...", "Save archive as...", "Archiv speichern unter..."},
    {628, "Arrêter", "Stop", "Anhalten"},
    {629, "Extraction en cours", "Extracting", "Wird entpackt"},
    {630, "Test en cours", "Testing", "Wird getestet"},
    {631, "Ajout en cours", "Adding", "Wird hinzugefügt"},
    {632, "Extrait dans : %1", "Extracted into: %1", "Entpackt nach: %1"},
    {633, "dossier nommé", "named folder", "eigener Ordner"},
    {634, "Mot de passe", "Password", "Passwort"},
    {635, "%1 est chiffré. Mot de passe :", "%1 is encrypted. Password:",
     "%1 ist verschlüsselt. Passwort:"},
    {636, "Mauvais mot de passe pour %1. Mot de passe :", "Wrong password for %1. Password:",
     "Falsches Passwort für %1. Passwort:"},
    {637, "ignorer les éléments chiffrés", "skip encrypted entries",
     "verschlüsselte Einträge überspringen"},
    {638, "Mot de passe de la nouvelle archive :", "Password of the new archive:",
     "Passwort des neuen Archivs:"},
    {639,
     "Le même mot de passe encore :", "The same password again:", "Dasselbe Passwort noch einmal:"},
    // Captions of the main window, its menus and the buttons of its boxes. An "&"
    // marks the access key.
    {500, "&Fichier", "&File", "&Datei"},
    {501, "É&dition", "&Edit", "&Bearbeiten"},
    {502, "&Affichage", "&View", "&Ansicht"},
    {503, "Aid&e", "&Help", "&Hilfe"},
    {504, "&Quitter", "&Quit", "&Beenden"},
    {505, "&Langue", "&Language", "&Sprache"},
    {506, "E&xtraire", "E&xtract", "E&ntpacken"},
    {507, "Arrê&ter l'opération", "&Stop the operation", "Vorgang anhal&ten"},
    {510, "À &propos", "&About", "Ü&ber Morvalen"},
    {511, "&Aide", "&Help", "&Hilfe"},
    {512, "Lister l'arc&hive", "List the ar&chive", "&Archiv auflisten"},
    {513, "&Dossier", "&Folder", "&Ordner"},
    {514, "&Lister le dossier", "&List the folder", "Ordner auf&listen"},
    {515, "&Options de la liste du dossier...", "Folder listing &options...",
     "&Optionen der Ordnerliste..."},
    {516, "&Options", "&Options", "O&ptionen"},
    {517, "Liste &complète de l'archive", "&Full archive listing", "&Vollständige Archivliste"},
    {518, "&Journal utilisateur", "&User log", "&Benutzerprotokoll"},
    {519, "Mode &sécurisé", "&Safe mode", "&Sicherer Modus"},
    {530, "source", "source", "Quelle"},
    {531, "destination", "destination", "Ziel"},
    {532, "dossier courant", "current directory", "aktueller Ordner"},
    {533, "début", "begin", "Beginn"},
    {534, "fin", "end", "Ende"},
    {535, "durée", "duration", "Dauer"},
    {536, "durée (s)", "duration sec.", "Dauer (s)"},
    {537, "nb fichiers", "nb files", "Anz. Dateien"},
    {538, "Go de RAM", "Gb RAM", "GB RAM"},
    {539, "réseau SRC", "network SRC", "Netzwerk-Quelle"},
    {540, "récursif", "recursive", "rekursiv"},
    {541, "chemin complet", "full path", "voller Pfad"},
    {542, "à plat", "flat", "flach"},
    {543, "réseau DST", "network DST", "Netzwerk-Ziel"},
    {545, "liste archive", "archv list.", "Archivliste"},
    {546, "liste dossier", "foldr list.", "Ordnerliste"},
    {547, "go", "go", "los"},
    {548, "raz", "reset", "zurück"},
    {549, "graphe", "graph", "Grafik"},
    {550, "voir", "show", "zeigen"},
    {551,
     "Ce programme crée des archives au format zip : le fichier zip est nommé \"dossier "
     "source_horodatage_morvalen.zip\"\net se trouve dans le dossier source ou dans celui du "
     "programme, sauf si l'utilisateur choisit un autre endroit.",
     "This program makes archives in zip format : the zip file is named \"source "
     "directory_timestamp_morvalen.zip\"\nand is located either in the source location or in "
     "the program' s directory unless the user chooses another place.",
     "Dieses Programm erstellt Archive im Zip-Format: die Zip-Datei heißt \"Quellordner_"
     "Zeitstempel_morvalen.zip\"\nund liegt im Quellordner oder im Ordner des Programms, "
     "sofern der Benutzer keinen anderen Ort wählt."},
    {552, "cliquer pour appliquer la sélection", "click to apply the selection",
     "klicken, um die Auswahl anzuwenden"},
    {553, "appliquer l'augmentation ou la diminution de la mémoire utilisée",
     "apply the increase or decrease of used memory",
     "die Erhöhung oder Verringerung des belegten Speichers anwenden"},
    {554, "cocher pour activer un graphe", "check for enabling a graph",
     "ankreuzen, um eine Grafik zu erstellen"},
    {555, "montrer le graphe", "show a graphic", "die Grafik zeigen"},
    {556, "seuil au-delà duquel le disque remplace la mémoire pour le zip",
     "threshold for using hard drive instead of memory for zip operation",
     "Schwelle, ab der beim Zippen die Festplatte statt des Speichers dient"},
    {557, "restant", "remaining", "verbleibend"},
    {558, "Opération terminée", "Operation finished", "Vorgang beendet"},
    {560, "OK", "OK", "OK"},
    {561, "Annuler", "Cancel", "Abbrechen"},
    {562, "&Oui", "&Yes", "&Ja"},
    {563, "&Non", "&No", "&Nein"},
    {570, "options de listing", "folder listing options", "Optionen der Ordnerliste"},
    {571, "fichiers cachés", "hidden files", "versteckte Dateien"},
    {572, "fichiers système", "system files", "Systemdateien"},
    {573, "fichiers cachés + système", "hidden + system files", "versteckte + Systemdateien"},
    {574, "dossiers cachés", "hidden directories", "versteckte Ordner"},
    {575, "liens symboliques", "symbolik links", "symbolische Links"},
    {576, "dossiers _files", "_files directories", "_files-Ordner"},
    {577, "par défaut", "default", "Standard"},
    {578, "comme l'archivage", "as archiving", "wie beim Archivieren"},
    {579, "tout coché", "all checked", "alle angekreuzt"},
    {580, "rien de coché", "all unchecked", "keine angekreuzt"},
    {581, "options", "options", "Optionen"},
    {582, "réinitialiser", "reset", "zurücksetzen"},
    {590, "Codage des &noms...", "&Name encoding...", "&Namenskodierung..."},
    {591, "protéger par un mot de passe", "protect with a password", "mit einem Passwort schützen"},
    {592, "codage des noms", "name encoding", "Namenskodierung"},
    {593,
     "Page de code des noms sans l'indicateur UTF-8 venant de DOS et de Windows\n"
     "(CP437, CP850, CP866, CP932, ...) :",
     "Code page of names without the UTF-8 flag from DOS and Windows\n"
     "(CP437, CP850, CP866, CP932, ...):",
     "Codepage der Namen ohne UTF-8-Kennzeichen aus DOS und Windows\n"
     "(CP437, CP850, CP866, CP932, ...):"},
    {594, "codage des noms inconnu : ", "unknown name encoding ", "unbekannte Namenskodierung: "},
    {595, "erreur int convert of  : ", "cannot turn into a number: ", "keine Zahl: "},
    {650, "arborescence des dossiers source", "source folder tree", "Quellordnerbaum"},
    {651, "fichiers du dossier choisi", "files of the selected folder",
     "Dateien des gewählten Ordners"},
    {652, "dossier courant", "current directory", "aktueller Ordner"},
    {653, "début", "begin", "Beginn"},
    {654, "fin", "end", "Ende"},
    {655, "durée", "duration", "Dauer"},
    {656, "durée en secondes", "duration sec.", "Dauer in Sekunden"},
    {657, "nombre de fichiers", "nb files", "Anzahl der Dateien"},
    {658, "taille du bloc en Go", "block size in Gb", "Blockgröße in GB"},
    {659, "à propos de la réservation de mémoire", "about the memory reservation",
     "über die Speicherreservierung"},
    {660, "à propos du seuil", "about the threshold", "über den Schwellenwert"},
    {661, "Go réservés", "Gb held", "belegte GB"},
    {662, "seuil d'usage du disque au lieu de la mémoire",
     "threshold for using hard drive instead of memory",
     "Schwelle für die Festplatte statt des Speichers"},
    {663, "opération", "operation", "Vorgang"},
    {664, "archive", "archive", "Archiv"},
    {665, "sélections", "selections", "Auswahl"},
    {666, "menu", "menu", "Menü"},
    {667, "progression générale", "overall progress", "Gesamtfortschritt"},
    {668, "progression du fichier", "file progress", "Dateifortschritt"},
    {669, "avertissement", "warning", "Warnung"},
    {670, "autres menus", "more menus", "weitere Menüs"},
    {671, "libérer la mémoire", "reset the memory", "Speicher zurücksetzen"},
    {672, "ajouter un bloc", "add a block", "einen Block hinzufügen"},
    {673, "libérer le dernier bloc", "release the last block", "den letzten Block freigeben"},
};

}  // namespace

// Maps a tag to the integer code that getmessage and statustext switch on. The match is exact and
// case-sensitive, so "FR" or "fr_FR" get no code, and those lookups then yield nothing or the
// unchanged text.
std::optional<int32_t> languagecode(std::string_view tag) {
    if (tag == "fr") return 33;
    if (tag == "en") return 44;
    if (tag == "de") return 49;
    return std::nullopt;
}

namespace {

// "de_AT.UTF-8@euro" -> "de"; empty for an empty name.
std::string languageofname(std::string_view name) {
    // With no separator, find_first_of returns npos and substr(0, npos) keeps the whole name, so
    // "fr" stays "fr". A name that starts with a separator, such as ".UTF-8", yields an empty tag.
    const size_t end = name.find_first_of("_.@");
    std::string tag(name.substr(0, end));
    // Lowercasing makes "FR_fr" and "fr" give the same tag. The cast to unsigned char keeps
    // std::tolower defined for bytes above 127, such as those of UTF-8 text.
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag;
}

// Linear search of messagelanguages for an exact match of an already lowercased tag. Whether a tag
// is accepted depends only on that list, not on languagecode.
bool intable(const std::string& tag) {
    return std::find(std::begin(messagelanguages), std::end(messagelanguages), tag) !=
           std::end(messagelanguages);
}

}  // namespace

// Chooses the message language from variables read through getenv, so callers can pass a fake
// environment. The locale variable decides whether any language was asked for at all. LANGUAGE
// then gives an ordered preference list. The locale's own language is the last choice before
// defaultmessagelanguage.
std::string environmentlanguage(const EnvironmentReader& getenv) {
    // Turns an unset variable (a null pointer) into an empty view, so an unset variable and one
    // set to an empty string are treated alike in every test below.
    const auto value = [&getenv](const char* name) {
        const char* text = getenv(name);
        return std::string_view(text != nullptr ? text : "");
    };
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG wins, in that order. For example,
    // LC_ALL empty, LC_MESSAGES unset and LANG=de_AT.UTF-8 give the locale de_AT.UTF-8 and the own
    // tag "de".
    std::string_view locale = value("LC_ALL");
    if (locale.empty()) locale = value("LC_MESSAGES");
    if (locale.empty()) locale = value("LANG");
    // own has been lowercased by languageofname, so LANG=C and LANG=POSIX arrive as "c" and
    // "posix" and are caught by the check below.
    const std::string own = languageofname(locale);
    // No locale, or the C or POSIX locale, counts as no language choice. LANGUAGE is then not
    // consulted at all, and the default is returned even if LANGUAGE lists a known tag.
    if (own.empty() || own == "c" || own == "posix") return std::string(defaultmessagelanguage);
    // Each colon-separated entry of LANGUAGE is reduced to its tag, and the first one present in
    // messagelanguages wins. For LANGUAGE=it_IT:fr the result is "it" if that list holds it,
    // otherwise "fr" if it holds that, and otherwise the locale's own tag is tried after the loop.
    std::string_view list = value("LANGUAGE");
    while (!list.empty()) {
        const size_t colon = list.find(':');
        // For the last entry find returns npos and substr(0, npos) takes the rest. An empty entry
        // between two colons gives an empty tag, which goes through the same membership test.
        const std::string tag = languageofname(list.substr(0, colon));
        if (intable(tag)) return tag;
        // Moves past the colon, or empties the view after the last entry so that the loop ends. A
        // trailing colon also leaves an empty view and ends the loop.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    // No LANGUAGE entry matched. LANG=de_AT.UTF-8 with LANGUAGE unset gives "de" when
    // messagelanguages holds "de", and defaultmessagelanguage otherwise.
    return intable(own) ? own : std::string(defaultmessagelanguage);
}

// Reads the real process environment through std::getenv. The pointers it returns are used only
// during that one call of the overload above.
std::string environmentlanguage() {
    return environmentlanguage([](const char* name) { return std::getenv(name); });
}

// Returns an empty string when the language has no code or the number is not in the table, because
// getmessage then returns without touching the freshly made string.
std::string message(std::string_view language, Msg number) {
    std::string text;
    // The enumerator's value becomes the int16_t number that getmessage compares with each entry's
    // number.
    getmessage(language, static_cast<int16_t>(number), text);
    return text;
}

// Fills text with one column of the entry numbered number. Each failed lookup returns without
// touching text, so a caller that passes a string already holding something keeps that content.
void getmessage(std::string_view language, int16_t number, std::string& text) {
    const std::optional<int32_t> code = languagecode(language);
    // An unknown language is rejected before the scan, so it costs no search.
    if (!code) return;
    // Linear scan in stored order. The table is not sorted by number (the 500s follow 639), so the
    // first entry carrying the number is the one used.
    const auto entry = std::find_if(std::begin(kMessages), std::end(kMessages),
                                    [number](const MessageEntry& e) { return e.number == number; });
    if (entry == std::end(kMessages)) return;
    // The three cases are exactly the three codes languagecode can return, so any code that
    // reaches here selects a column.
    switch (*code) {
        case 33:
            text = entry->fr;
            break;
        case 44:
            text = entry->en;
            break;
        case 49:
            text = entry->de;
            break;
    }
}

// Exposes the whole table in its stored order, which is not numeric order. Numbers are neither
// sorted nor contiguous, for example 507 is followed by 510.
std::span<const MessageEntry> messagetable() {
    return kMessages;
}

// Translates a status-bar text whose key is the fr column of an entry numbered from statusfirst to
// statuslast into the chosen language's column. An unknown language, an empty text or a text that
// matches no such entry comes back unchanged.
std::string statustext(std::string_view language, const std::string& text) {
    const std::optional<int32_t> code = languagecode(language);
    // An unknown language and an empty text both return before any search.
    if (!code || text.empty()) return text;
    // Picks the column for the code found above. Any code other than 33 or 44 can only be 49 here,
    // since languagecode returns no other value.
    const auto column = [&](const MessageEntry& entry) {
        return *code == 33 ? entry.fr : *code == 44 ? entry.en : entry.de;
    };
    // Walks the whole table in stored order and skips the entries outside the status range, rather
    // than indexing by number.
    for (const MessageEntry& entry : kMessages) {
        // Only the status range is searched, so a text equal to some other entry's fr column, such
        // as a menu caption, is not translated.
        if (entry.number < statusfirst || entry.number > statuslast) continue;
        // Matching is on the fr column, so texts must arrive in that column's wording. For entries
        // 360 to 390 that column holds English words, such as "reading ...".
        const std::string_view own = entry.fr;
        // An exact match returns the whole translated text, with nothing appended.
        if (own == text) return column(entry);
        // A key ending in ": " acts as a prefix: the translated prefix is joined to the untouched
        // rest. For example, if entry 386 is in the status range, language de and the text "Size
        // of files in bytes : 1200" give "Größe der Dateien in Bytes : 1200". The first exact or
        // prefix match in table order wins.
        if (own.ends_with(": ") && text.starts_with(own))
            return column(entry) + text.substr(own.size());
    }
    // No status entry matched, so the caller's text is returned as given, in whatever wording it
    // had.
    return text;
}

}  // namespace morvalen::support
