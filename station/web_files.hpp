// The station's web page: which file of the page's folder a request names, its type, and the
// language the page opens in. The folder is the installed one (share/rdgld), or the source
// tree's for a program run from its build folder. Only plain names of the folder itself are
// served: no request reaches any other file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zmf::station {

struct WebFile {
    std::string path;
    std::string_view content_type;
};

// The page's folder for this program: the source tree's where the program runs from the
// build folder it was built in, PREFIX/share/rdgld beside PREFIX/sbin/rdgld otherwise.
std::string web_folder();

// The file that a request's path names in folder ("/" is the page itself), or nullopt for
// any path that is no plain name of a page's file.
std::optional<WebFile> web_file(const std::string& folder, std::string_view request_path);

// The page's language for an Accept-Language header: "ja" where Japanese is liked more than
// English, "en" otherwise.
std::string_view page_language(std::string_view accept_language);

// The page's text with its language set: the root element's lang="en" becomes lang="ja".
std::string with_language(std::string page, std::string_view language);

}  // namespace zmf::station
