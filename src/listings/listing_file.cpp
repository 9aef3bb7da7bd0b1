#include "listings/listing_file.h"

#include <cctype>
#include <cstdio>

#include "control/program_state.h"

namespace morvalen::listings {

std::string listingfilename(const std::string& archivepath) {
    const size_t slash = archivepath.rfind('/');
    const size_t namestart = slash == std::string::npos ? 0 : slash + 1;
    std::string ending =
        archivepath.size() >= namestart + 4 ? archivepath.substr(archivepath.size() - 4) : "";
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending != ".zip") return archivepath + ".txt";
    return archivepath.substr(0, archivepath.size() - 4) + ".txt";
}

bool writelistingfile(control::ProgramState& state, ListingKind kind, const std::string& headerline,
                      const std::vector<std::string>& lines,
                      const std::vector<std::string>& summary, const std::string& filename) {
    control::OperationView& view = state.view();
    std::FILE* file = std::fopen(filename.c_str(), "wb");
    if (file == nullptr) {
        view.showmessage("le fichier  ne peut être ouvert : " + filename);
        return false;
    }

    std::string text =
        "File created by Morvalen 1.7.5 on : " + platform::datetimetext(state.now()) + "\r\n" +
        headerline + "\r\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += std::to_string(i + 1) + " : " + lines[i] + "\r\n";
    }
    if (!summary.empty()) {
        text += "\r\n";
        for (const std::string& line : summary) text += line + "\r\n";
    }

    const std::string failed = "erreur d'écriture du fichier  : " + filename;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (!written) view.showmessage(failed);
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) view.showmessage(failed);
    if (!written || !flushed || !closed) return false;

    view.showmessage(
        kind == ListingKind::archive
            ? "le fichier décrivant le contenu de l'archive a été enregistré   : " + filename
            : "le fichier décrivant le contenu du dossier a été enregistré   : " + filename);
    return true;
}

}  // namespace morvalen::listings
