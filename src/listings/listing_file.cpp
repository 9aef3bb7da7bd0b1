/*
 * Writes listing files. The vector overload wraps its lines as a producer. The producer overload
 * opens the file at the first line, numbers the lines from 1 into a buffer that is written out in
 * chunks, then appends the summary and checks every write, the flush and the close before
 * reporting through the view.
 */
#include "listings/listing_file.h"

#include <cstdio>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "platform/paths.h"
#include "support/messages.h"
#include "support/names.h"

namespace morvalen::listings {

std::string listingfilename(const std::string& archivepath) {
    if (!support::haszipextension(platform::filenamepart(archivepath))) return archivepath + ".txt";
    // Drops the last four characters, the ".zip" in whatever letter case.
    return archivepath.substr(0, archivepath.size() - 4) + ".txt";
}

bool writelistingfile(control::ProgramState& state, ListingKind kind, const std::string& headerline,
                      const std::vector<std::string>& lines,
                      const std::vector<std::string>& summary, const std::string& filename) {
    return writelistingfile(
        state, kind, headerline,
        [&](const ListingSink& sink) {
            for (const std::string& line : lines) sink(line);
        },
        summary, filename);
}

bool writelistingfile(control::ProgramState& state, ListingKind kind, const std::string& headerline,
                      const std::function<void(const ListingSink&)>& produce,
                      const std::vector<std::string>& summary, const std::string& filename) {
    control::OperationView& view = state.view();
    struct CloseFile {
        std::FILE* file = nullptr;
        // Closes the file if produce throws, so no handle stays open.
        ~CloseFile() {
            if (file != nullptr) std::fclose(file);
        }
    } out;
    bool openfailed = false;
    bool written = true;
    std::string text;
    auto flush = [&] {
        if (out.file != nullptr && !text.empty())
            written = std::fwrite(text.data(), 1, text.size(), out.file) == text.size() && written;
        text.clear();
    };
    auto open = [&] {
        if (out.file != nullptr || openfailed) return;
        out.file = std::fopen(filename.c_str(), "wb");
        if (out.file == nullptr) {
            openfailed = true;
            return;
        }
        // The two header lines go into the buffer ahead of the first numbered line.
        text = "File created by Morvalen 1.7.5 on : " + platform::datetimetext(state.now()) +
               "\r\n" + headerline + "\r\n";
    };
    size_t number = 0;
    produce([&](const std::string& line) {
        open();
        if (openfailed) return;
        text += std::to_string(++number) + " : " + line + "\r\n";
        // The buffer is written out once it reaches 262144 bytes, so memory stays bounded whatever
        // the number of lines.
        if (text.size() >= 256 * 1024) flush();
    });
    // An empty list still creates the file with its header.
    open();
    if (openfailed) {
        view.showmessage(control::message(state, support::Msg::filenotopened) + filename);
        return false;
    }
    if (!summary.empty()) {
        text += "\r\n";
        for (const std::string& line : summary) text += line + "\r\n";
    }
    flush();

    const std::string failed = control::message(state, support::Msg::filenotwritten) + filename;
    if (!written) view.showmessage(failed);
    // A write failure and a flush or close failure each show the message, so it can appear twice.
    const bool flushed = std::fflush(out.file) == 0;
    const bool closed = std::fclose(out.file) == 0;
    // Cleared so that the destructor does not close the file a second time.
    out.file = nullptr;
    if (!flushed || !closed) view.showmessage(failed);
    if (!written || !flushed || !closed) return false;

    view.showmessage(
        kind == ListingKind::archive
            ? "le fichier décrivant le contenu de l'archive a été enregistré   : " + filename
            : "le fichier décrivant le contenu du dossier a été enregistré   : " + filename);
    return true;
}

}  // namespace morvalen::listings
