// The default journal and the resume command.
#include "send/default_journal.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zmf::send {

namespace {

// Makes each missing folder of path with mode 0700, as the state folders of a user are.
zmf::io::Status make_private_folders(const std::filesystem::path& path) {
    // The path grows by one part each turn, so a folder is tried only after its parent: for
    // /home/u/.local the calls are for /, /home, /home/u and /home/u/.local.
    std::filesystem::path made;
    for (const std::filesystem::path& part : path) {
        made /= part;
        // A part that already exists answers EEXIST and is left with the mode it has; 0700 is
        // given only to the folders made here.
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return zmf::io::Status::failure("cannot make '" + made.string() +
                                            "': " + std::strerror(errno));
        }
    }
    struct stat st {};
    // EEXIST also comes back where a plain file has the name, so the end of the path is looked at
    // once more. stat follows links, so a link to a folder passes.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return zmf::io::Status::failure("'" + path.string() + "' is no folder");
    }
    return {};
}

}  // namespace

std::string default_journal_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts: an empty or relative XDG_STATE_HOME is passed over and HOME is
    // tried, under the same rule.
    if (state != nullptr && state[0] == '/') {
        return (std::filesystem::path(state) / "rdglsend").string();
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return (std::filesystem::path(home) / ".local/state/rdglsend").string();
    }
    return "";
}

zmf::io::Result<std::string> default_journal_for(const std::string& stream_name,
                                                 uint64_t stream_hash) {
    std::string folder = default_journal_folder();
    if (folder.empty()) {
        return zmf::io::Status::failure("neither XDG_STATE_HOME nor HOME names a folder");
    }
    // The folders are made before the path is handed out, so the caller can open a file there at
    // once. default_journal_path works the folder out again from the same variables.
    if (zmf::io::Status made = make_private_folders(folder); !made.ok()) {
        return made;
    }
    return default_journal_path(stream_name, stream_hash);
}

std::string default_journal_path(const std::string& stream_name, uint64_t stream_hash) {
    std::string folder = default_journal_folder();
    if (folder.empty()) {
        return "";
    }
    // The stream's own name, so that a person finds it, short enough for any file system,
    // and its hash, so that two streams of one name keep two journals.
    std::string name = stream_name == "-" ? std::string("standard-input")
                                          : std::filesystem::path(stream_name).filename().string();
    // A name that ends in a slash has an empty last part, and "." or ".." would name a folder; the
    // hash still tells such streams apart.
    if (name.empty() || name == "." || name == "..") {
        name = "stream";
    }
    // 100 bytes of name, a dash, 16 hex digits and ".journal" make at most 125 bytes.
    name = name.substr(0, 100);
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016" PRIx64, stream_hash);
    return (std::filesystem::path(folder) / (name + hash + ".journal")).string();
}

std::string shell_word(std::string_view word) {
    // An empty word has to be quoted as '' or the shell would drop it and shift the arguments
    // after it.
    bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_./:=@%+,-", c) != nullptr;
    });
    if (plain) {
        return std::string(word);
    }
    std::string quoted(1, '\'');
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote in the word has to stand outside
        // them: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted.append("'\\''");  // the quote ended, an escaped quote, a new one begun
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string command_line(const std::vector<std::string_view>& args) {
    std::string command = "rdglsend";
    for (std::string_view word : args) {
        command.push_back(' ');
        command.append(shell_word(word));
    }
    return command;
}

bool in_default_folder(const std::string& journal) {
    std::string folder = default_journal_folder();
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so a path through a link matches too.
    // With ec given, a folder that does not exist makes this false instead of throwing.
    return !folder.empty() &&
           std::filesystem::equivalent(std::filesystem::path(journal).parent_path(), folder, ec);
}

std::string resume_command(const std::vector<std::string_view>& args, const std::string& journal) {
    std::vector<std::string_view> words = args;
    // Without a "--" this is the end of the words, and the option is appended.
    auto end_of_options = std::find(words.begin(), words.end(), "--");
    // insert can move the vector's storage, so the iterator it returns is the one used next. The
    // journal goes in first and "--resume" before it: -v -- a.plt becomes -v --resume JOURNAL --
    // a.plt.
    end_of_options = words.insert(end_of_options, journal);
    words.insert(end_of_options, "--resume");
    return command_line(words);
}

}  // namespace zmf::send
