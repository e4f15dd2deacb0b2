// One client's connection as the station's HTTP layer reads and writes it: a request's header
// within its deadlines, a body within a limit or streamed into a file, an answer of JSON, of a
// file or of one of the page's files, and an event stream. Boost.Beast does the reading and
// writing in http_connection.cpp, the only unit (with the listener's) that includes it; what a
// request asks for and how it is answered is decided in http_server.cpp, which sees a
// request's header as the plain values here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/connection_book.hpp"

namespace zmf::station {

// What the station reads of a request's header.
struct RequestHead {
    unsigned version = 11;
    std::string target;
    std::string method;  // as the client wrote it
    bool head = false;   // HEAD
    bool get = false;    // GET or HEAD
    bool keep_alive = true;
    std::string host, authorization, last_event_id, accept_language;
    std::string origin, fetch_site, referer;
    std::string cookie;                      // every Cookie field's value, joined by "; "
    std::vector<std::string> forwarded_for;  // each X-Forwarded-For field's value, in order
    bool forwarded_https = false;            // the last X-Forwarded-Proto is https
    bool expects_continue = false;           // Expect: 100-continue
    bool has_body = false;
    std::uint64_t content_length = 0;
    int hosts = 0;    // Host fields
    int origins = 0;  // Origin fields
    // Its transfer codings are none, or chunked alone (anything else is no body the station
    // reads).
    bool codings_taken = true;
    bool length_and_coding = false;  // both a Content-Length and a Transfer-Encoding
};

enum class HeadRead { read, too_long, bad_coding, malformed, ended };
enum class BodyRead { read, too_large, broken };
// How an upload's body went into its file, with the system's words where it did not.
struct UploadRead {
    enum class Ending { whole, too_large, disk_full, cut_short, cannot_keep };
    Ending ending = Ending::whole;
    std::string message;
};
enum class FileSent { sent, missing, broken };

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

class HttpConnection {
  public:
    struct Socket;  // the socket accepted (http_socket.hpp)
    explicit HttpConnection(std::unique_ptr<Socket> socket);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    int descriptor() const;
    // The address of the other end as the socket names it.
    std::string remote_address() const;
    // From here on, each read and write waits at most stretch without moving a byte, and the
    // book (where given) knows when the connection waits on its client.
    void watch(std::chrono::milliseconds stretch, ConnectionBook* book = nullptr,
               ConnectionBook::Id id = 0);

    // Reads the next request's header: its first byte within first_byte (an idle
    // connection's wait), the whole of it within whole from there, at most header_bytes. A
    // client that sends half a header, or a byte now and then, is not waited for beyond that.
    HeadRead read_head(std::size_t header_bytes, std::chrono::seconds first_byte,
                       std::chrono::seconds whole, RequestHead& head);
    // The body of the request whose header was read last, at most limit bytes; the body is
    // set only where it came whole.
    BodyRead read_body(std::size_t limit, std::string& body);
    // That body streamed into a new file at path, at most limit bytes; a client that waits for
    // the word first (expects_continue) is told to go on. A file not received whole is
    // removed.
    UploadRead read_upload(const std::string& path, std::uint64_t limit, bool expects_continue,
                           unsigned version);

    // Sends an answer of JSON, with the added fields; to a HEAD request (head), its header
    // alone with the body's length. False where the client is gone.
    bool send_json(int status, unsigned version, bool keep_alive, const std::string& body,
                   const HeaderFields& added, bool head);
    // Sends the file at path as an answer of its type, with the fields; missing where it
    // cannot be opened (nothing is sent then).
    FileSent send_file(const std::string& path, const std::string& content_type,
                       const HeaderFields& fields, unsigned version, bool keep_alive, bool head);
    // Sends one of the page's files, of its type, in its language where it has one (the
    // page itself): nothing from elsewhere runs in it or frames it, and no type is guessed.
    bool send_page(std::string text, std::string_view content_type, std::string_view language,
                   unsigned version, bool keep_alive, bool head);

    // An event stream: its header, then text as it comes; whether the client has left
    // between events.
    bool send_event_header(unsigned version);
    void shrink_send_buffer(int bytes);
    bool write(std::string_view text);
    bool client_left();

    // Ends the connection: one whose client read nothing is reset, so that the kernel keeps
    // nothing queued for it; another is closed lingering, what the client still sends (the
    // rest of a refused upload) read and dropped for a moment, so that the answer reaches it.
    void end();
    void close();

  private:
    struct Wire;
    std::unique_ptr<Socket> socket_;
    std::unique_ptr<Wire> wire_;
};

}  // namespace zmf::station
