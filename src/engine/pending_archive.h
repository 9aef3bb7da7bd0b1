#pragma once
// The archive file while it is written: where it lives until it takes its name.

#include <memory>
#include <string>

#include "engine/engine_host.h"
#include "engine/file_stream.h"

namespace morvalen::engine {

// Creates a file in folder that no one else can see, take or mistake for content:
// unnamed where the file system allows it, else under a fresh hidden name of this
// program's own form, given back in hidden. Failures raise EFCreateError naming
// shownas, the file the user knows of.
std::unique_ptr<TFileStream> createtemporary(EngineHost& host, const std::string& folder,
                                             const std::string& stem, const std::string& shownas,
                                             std::string& hidden);

// The archive while it is being written: a file of its own in the archive's folder,
// unnamed or hidden, that takes the archive's name only when committed (in place of
// an existing one when replacing) and leaves nothing on every other way out.
class PendingArchive {
  public:
    PendingArchive(EngineHost& host, const std::string& path, bool replace);
    ~PendingArchive();
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;

    TFileStream& stream() { return *stream_; }
    // A file beside the archive, unnamed, for what the writer must hold until the end;
    // none where the file system cannot make one unnamed.
    std::unique_ptr<TFileStream> scratch() const;
    // Gives the archive its name: unless something holds that name by now, or in
    // place of it when replacing.
    void commit();

  private:
    EngineHost& host_;
    std::string path_;
    std::string folder_;
    std::string stem_;
    bool replace_;
    std::string temporary_;  // the hidden name, where the file has one
    std::unique_ptr<TFileStream> stream_;
};

}  // namespace morvalen::engine
