/*
 * Builds the route that answers GET requests with files from one folder. The requested name is
 * first checked as text, then resolved on disk and compared with the resolved folder, so a
 * symbolic link that leads outside is refused as well. These refusals share one 404 answer. A file
 * is read whole into memory for each request.
 */
#include "panel/static_files.h"

#include <fstream>
#include <sstream>

#include "os/process.h"

namespace atmhub::panel {
namespace {

// A file of exactly this size is still served; one byte more gives 404.
constexpr std::uintmax_t kMaxFileBytes = 4 * 1024 * 1024;

struct ContentType {
  const char* extension;
  const char* type;
};

constexpr ContentType kTypes[] = {
    {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
    {".png", "image/png"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
};

// Null for an extension outside the table, which the route answers with 404. The comparison is
// case-sensitive, so ".HTML" is not found.
const char* TypeOf(const std::filesystem::path& file) {
  for (const auto& t : kTypes) {
    if (file.extension() == t.extension) return t.type;
  }
  return nullptr;
}

bool SafeName(std::string_view rest) {
  if (rest.empty() || rest.front() != '/') return false;
  std::size_t segmentStart = 1;
  // Runs one past the end so that the last segment is checked too: "/js/app.js" gives "js" at 1
  // and "app.js" at 4.
  for (std::size_t i = 1; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/') {
      const std::string_view segment = rest.substr(segmentStart, i - segmentStart);
      // Empty segments (a final '/'), hidden files and ".." are refused.
      if (segment.empty() || segment.front() == '.') return false;
      segmentStart = i + 1;
      continue;
    }
    const char c = rest[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::filesystem::path WebFolder() {
  return (std::filesystem::path(os::CurrentProgramPath()).parent_path() / ".." / "share" / "atm" / "web")
      .lexically_normal();
}

HttpRoute StaticFileRoute(std::filesystem::path folder) {
  return [folder = std::move(folder)](const RouteRequest& route) -> Response {
    const Request& request = route.request;
    if (request.method() != http::verb::get) {
      Response refused = TextResponse(http::status::method_not_allowed, request, "the panel's files take GET only");
      // HTTP requires a 405 answer to name the methods that are allowed.
      refused.set(http::field::allow, "GET");
      return refused;
    }
    const std::string_view rest = route.rest.empty() || route.rest == "/" ? "/index.html" : route.rest;
    if (!SafeName(rest)) return TextResponse(http::status::not_found, request, "no such file");
    // The leading '/' is dropped because joining an absolute path would replace the folder.
    const std::filesystem::path file = folder / std::filesystem::path(rest.substr(1));
    std::error_code error;
    const char* type = TypeOf(file);
    const auto canonicalFolder = std::filesystem::canonical(folder, error);
    const auto canonicalFile = std::filesystem::canonical(file, error);
    // A failed file_size returns the largest value and so fails the size test. With the folder
    // /srv/web, a link to /srv/x.js gives "../x.js" and is refused.
    if (type == nullptr || error || !std::filesystem::is_regular_file(canonicalFile, error) ||
        std::filesystem::file_size(canonicalFile, error) > kMaxFileBytes ||
        canonicalFile.lexically_relative(canonicalFolder).string().rfind("..", 0) == 0) {
      return TextResponse(http::status::not_found, request, "no such file");
    }
    std::ifstream in(canonicalFile, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // Tests in, not body: an empty file sets the fail bit on body only and is still answered with
    // 200.
    if (!in) return TextResponse(http::status::internal_server_error, request, "cannot read the file");
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    response.keep_alive(request.keep_alive());
    response.body() = body.str();
    // Sets the content length from the body, so it must come after the body is filled.
    response.prepare_payload();
    return response;
  };
}

}  // namespace atmhub::panel
