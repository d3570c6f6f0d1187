// vuzizeri-servidor end to end: the real service on loopback, driven over
// HTTP as a client would, its videos read back with libavformat.

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "movie_probe.h"
#include "test_runs.h"

namespace fs = std::filesystem;
using namespace test_runs;

namespace {

constexpr char kToken[] = "um-token-de-teste-bem-comprido";
// A short page: each recording takes a few seconds.
constexpr char kPage[] =
    "<!doctype html><body style='margin:0;height:500px;"
    "background:linear-gradient(#3366cc,#cc6633)'></body>";

struct Reply {
  guint status = 0;
  std::string body;
  std::string contentRange;
};

Reply call(const std::string& method, const std::string& url, const std::string& body = "",
           const char* token = kToken, const char* range = nullptr) {
  g_autoptr(SoupSession) session = soup_session_new();
  g_autoptr(SoupMessage) message = soup_message_new(method.c_str(), url.c_str());
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  if (token)
    soup_message_headers_replace(headers, "Authorization",
                                 (std::string("Bearer ") + token).c_str());
  if (range) soup_message_headers_replace(headers, "Range", range);
  if (!body.empty()) {
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  }
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) answer = soup_session_send_and_read(session, message, nullptr, &error);
  Reply reply;
  reply.status = soup_message_get_status(message);
  if (answer) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
    reply.body.assign(data, size);
  }
  const char* contentRange =
      soup_message_headers_get_one(soup_message_get_response_headers(message), "Content-Range");
  reply.contentRange = contentRange ? contentRange : "";
  return reply;
}

// One string member of a JSON text ("" when absent).
std::string member(const std::string& json, const char* name) {
  g_autoptr(JsonParser) parser = json_parser_new();
  if (!json_parser_load_from_data(parser, json.c_str(), -1, nullptr)) return "";
  JsonObject* object = json_node_get_object(json_parser_get_root(parser));
  if (!object || !json_object_has_member(object, name)) return "";
  JsonNode* node = json_object_get_member(object, name);
  return JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING
             ? json_node_get_string(node)
             : "";
}

// What comes back, to its end, of `requests` written as they are on one
// connection to 127.0.0.1:`port`, the way a client that keeps it alive sends
// them one after another.
std::string onOneConnection(const std::string& port, const std::string& requests) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(requests.size()))
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 30'000) > 0;) {
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
  close(fd);
  return got;
}

// The jobs' states by id, from GET /v1/gravacoes; the listing in `body`.
std::map<std::string, std::string> states(const std::string& base, std::string* body = nullptr) {
  std::map<std::string, std::string> found;
  const Reply list = call("GET", base + "/v1/gravacoes");
  if (body) *body = std::to_string(list.status) + " " + list.body;
  const std::regex job("\"id\": \"([^\"]+)\", \"url\": \"[^\"]*\", \"estado\": \"([^\"]+)\"");
  for (std::sregex_iterator m(list.body.begin(), list.body.end(), job), end; m != end; ++m)
    found[(*m)[1]] = (*m)[2];
  return found;
}

// The service, started on a port of its own choosing; replicas share its
// folder, each with output of its own.
class Service {
 public:
  Service(const fs::path& dir, std::vector<std::string> args, const char* token = kToken,
          const std::string& tag = "servico")
      : dir_(dir), tag_(tag) {
    Options options = recorderOptions(dir);
    if (token) options.env.push_back(std::string("VUZIZERI_TOKEN=") + token);
    args.insert(args.begin(), {"--porta", "0", "--pasta", (dir / "servico").string()});
    // The one before's output, still there until the new one starts, would
    // name a port nobody listens on.
    fs::remove(dir / (tag + ".stdout"));
    pid_ = start(SERVIDOR_BINARY, args, dir, options, tag);
    for (int i = 0; i < 100 && port_.empty(); ++i) {
      std::smatch m;
      const std::string out = slurp(dir / (tag + ".stdout"));
      if (std::regex_search(out, m, std::regex("http://0\\.0\\.0\\.0:([0-9]+)/"))) port_ = m[1];
      if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Service() {
    if (pid_ > 0) stop(SIGTERM);
  }
  std::string base() const { return "http://127.0.0.1:" + port_; }
  std::string jobs() const { return base() + "/v1/gravacoes"; }
  // A job posted: its id; and a job as GET shows it.
  std::string post(const std::string& b) const {
    return member(call("POST", jobs(), b).body, "id");
  }
  std::string show(const std::string& id) const { return call("GET", jobs() + "/" + id).body; }
  const std::string& port() const { return port_; }
  Outcome stop(int signal) {
    kill(pid_, signal);
    Outcome o = wait(pid_, dir_, tag_);
    pid_ = 0;
    return o;
  }

 private:
  fs::path dir_;
  std::string tag_;
  pid_t pid_ = 0;
  std::string port_;
};

// A private PostgreSQL cluster on a loopback port, torn down after; run as
// nobody when the tests run as root, whom initdb refuses.
class Postgres {
 public:
  explicit Postgres(const fs::path& dir) : dir_(dir / "pg") {
    const std::string bin =
        run("/bin/sh", {"-c", "ls -d /usr/lib/postgresql/*/bin | tail -1"}, dir).out;
    bin_ = bin.substr(0, bin.find('\n'));
    fs::create_directories(dir_);
    if (getuid() == 0) {
      as_ = "runuser -u nobody -- ";
      if (chown(dir_.c_str(), 65534, 65534) != 0) return;
    }
    port_ = std::to_string(freePort());
    ok_ = shell(bin_ + "/initdb -D " + dir_.string() + "/data -U vuz --auth=trust --no-sync") &&
          shell(bin_ + "/pg_ctl -D " + dir_.string() + "/data -w -l " + dir_.string() +
                "/log -o '-p " + port_ + " -k " + dir_.string() +
                " -c listen_addresses=127.0.0.1 -c fsync=off' start");
  }
  ~Postgres() { shell(bin_ + "/pg_ctl -D " + dir_.string() + "/data -m immediate stop"); }
  bool ok() const { return ok_; }
  std::string url() const { return "postgresql://vuz:segredo@127.0.0.1:" + port_ + "/postgres"; }

 private:
  bool shell(const std::string& command) {
    return std::system((as_ + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  static int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
  }
  fs::path dir_;
  std::string bin_, as_, port_;
  bool ok_ = false;
};

std::string job(const std::string& url, const std::string& more = "") {
  return "{\"url\": \"" + url +
         "\", \"largura\": 200, \"altura\": 300, \"escala\": 1, \"topo\": 20" +
         ", \"quadro_a_quadro\": true" + more + "}";
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vuzizeri-servidor-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // Waits until `done` holds of the states ("" for a job not listed), at
  // most `seconds`.
  std::map<std::string, std::string> waitFor(
      const Service& service, const std::function<bool(std::map<std::string, std::string>)>& done,
      int seconds) {
    std::map<std::string, std::string> now;
    for (int i = 0; i < seconds * 5; ++i) {
      now = states(service.base(), &listing_);
      int recording = 0;
      for (const auto& [id, state] : now) recording += state == "gravando";
      mostRecording_ = std::max(mostRecording_, recording);
      if (done(now)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return now;
  }
  // Waits until each of `ids` has ended, well or not.
  std::map<std::string, std::string> waitForEnd(const Service& service,
                                                const std::vector<std::string>& ids, int seconds) {
    auto ended = [&](auto s) {
      return std::ranges::all_of(ids,
                                 [&](auto& id) { return s[id] == "pronta" || s[id] == "falhou"; });
    };
    return waitFor(service, ended, seconds);
  }
  // Posts `count` jobs of `url` and waits until they end; their ids.
  std::vector<std::string> record(const Service& service, const std::string& url, int count = 1) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back(service.post(job(url)));
    waitForEnd(service, ids, 120);
    return ids;
  }
  fs::path dir_;
  std::string listing_;    // the last one waitFor saw
  int mostRecording_ = 0;  // at once, in what waitFor saw
};

TEST_F(ServerTest, RefusesWhoAndWhatItMustNot) {
  EXPECT_EQ(run(SERVIDOR_BINARY, {"--porta", "0", "--pasta", dir_ / "s"}, dir_).status, 1)
      << "no token, no service";
  Service service(dir_, {});
  const std::string jobs = service.base() + "/v1/gravacoes";
  EXPECT_EQ(call("GET", jobs, "", nullptr).status, 401u);
  EXPECT_EQ(call("GET", jobs, "", "um-token-de-teste-bem-comprid0").status, 401u);
  EXPECT_EQ(call("GET", jobs, "", "um-token").status, 401u);
  EXPECT_EQ(call("POST", jobs, job("https://example.com"), nullptr).status, 401u);
  EXPECT_EQ(call("GET", jobs).status, 200u);
  EXPECT_EQ(member(call("GET", jobs + "Xnada").body, "erro"), "não há /v1/gravacoesXnada");

  const Reply bad = call("POST", jobs, "{\"url\": ");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_NE(member(bad.body, "erro").find("JSON inválido"), std::string::npos) << bad.body;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/"})
    EXPECT_EQ(call("POST", jobs, job(url)).status, 400u) << url;
  EXPECT_EQ(call("POST", jobs, "{\"url\": \"https://example.com\"}").status, 400u) << "no size";
  EXPECT_EQ(call("POST", jobs, job("https://example.com", ", \"opcoes\": [\"--script\"]")).status,
            400u)
      << "an unknown member";
  EXPECT_EQ(
      member(call("POST", jobs, job("file:///etc/passwd", ", \"saida\": \"x\"")).body, "erro"),
      "membro desconhecido: saida")
      << "the MCP server's, and before the URL";
  EXPECT_EQ(call("POST", jobs, std::string(1'100'000, ' ')).status, 413u);

  // The service's own network, and the cloud's metadata address, however spelled.
  for (const char* url : {"http://127.0.0.1:1/", "http://localhost/", "http://[::1]/",
                          "http://169.254.169.254/latest/meta-data/", "http://[::ffff:10.0.0.1]/",
                          "http://2130706433/"}) {
    const Reply local = call("POST", jobs, job(url));
    EXPECT_EQ(local.status, 400u) << url;
    EXPECT_NE(member(local.body, "erro").find("rede local"), std::string::npos) << local.body;
  }
  EXPECT_EQ(
      call("POST", jobs, job("https://example.com", ", \"webhook\": \"http://10.1.2.3/\"")).status,
      400u);
  // Nothing from the service's environment, no device and sizes at once (the
  // video would land outside the folder), no hours of pauses, no nesting
  // that sinks the parser.
  for (const auto& [more, why] : std::vector<std::pair<std::string, std::string>>{
           {", \"roteiro\": \"digitar #q $VUZIZERI_TOKEN\"", "--permitir-variavel"},
           {", \"aparelho\": \"iphone-15\"", "aparelho"},
           {", \"roteiro\": \"pausa 600\\ntitulo 1 oi\"", "600 s"}}) {
    const Reply refused = call("POST", jobs, job("http://192.0.2.1/", more));
    EXPECT_EQ(refused.status, 400u) << more;
    EXPECT_NE(member(refused.body, "erro").find(why), std::string::npos) << refused.body;
  }
  EXPECT_EQ(call("POST", jobs, "{\"url\": " + std::string(100'000, '[')).status, 400u);
  EXPECT_EQ(states(service.base()).size(), 0u) << "nothing refused was queued";
}

TEST_F(ServerTest, RecordsAtMostKAtOnceAndCallsTheWebhook) {
  PageServer pages({{"/", {.body = kPage}}, {"/gancho", {.body = "ok"}}});
  Service service(dir_, {"--simultaneas", "2", "--permitir-rede", "127.0.0.1/32"});
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    const Reply posted =
        call("POST", service.jobs(),
             job(pages.url("/"), i == 0 ? ", \"webhook\": \"" + pages.url("/gancho") + "\"" : ""));
    ASSERT_EQ(posted.status, 202u) << posted.body;
    EXPECT_EQ(member(posted.body, "estado"), "na-fila");
    ids.push_back(member(posted.body, "id"));
  }
  auto now = waitForEnd(service, ids, 240);
  for (const std::string& id : ids) EXPECT_EQ(now[id], "pronta") << id;
  EXPECT_EQ(mostRecording_, 2) << "--simultaneas at once, never more";
  // The webhook: the final status, signed with the token.
  for (int i = 0; i < 50 && pages.request("/gancho").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string hooked = pages.request("/gancho");
  const size_t bodyAt = hooked.find("\r\n\r\n");
  ASSERT_NE(bodyAt, std::string::npos) << "no webhook came";
  const std::string body = hooked.substr(bodyAt + 4);
  EXPECT_EQ(member(body, "estado"), "pronta") << body;
  g_autofree char* hmac = g_compute_hmac_for_string(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(kToken), strlen(kToken), body.c_str(), -1);
  EXPECT_NE(hooked.find("X-Vuzizeri-Assinatura: sha256=" + std::string(hmac)), std::string::npos)
      << hooked;
}

// A page on an allowed address that sends the browser to one that is not,
// and one on a port where nothing listens (closed at once): each fails,
// saying why.
TEST_F(ServerTest, SaysWhatTheWayOutRefused) {
  PageServer pages({{"/longe", {"302 Found", "Location: http://127.0.0.2:8080/\r\n", ""}}});
  Service service(dir_, {"--permitir-rede", "127.0.0.1/32"});
  const std::string closed = "127.0.0.1:" + std::to_string(PageServer({}).port());
  for (const auto& [url, why] : std::map<std::string, std::string>{
           {pages.url("/longe"), "127.0.0.2"}, {"http://" + closed + "/", closed}}) {
    const std::string failed = service.show(record(service, url)[0]);
    EXPECT_EQ(member(failed, "estado"), "falhou") << failed;
    EXPECT_NE(member(failed, "erro").find(why), std::string::npos) << failed;
  }
}

TEST_F(ServerTest, ServesAndDeletesAFinishedVideo) {
  PageServer pages({{"/", {.body = kPage}}});
  Service service(dir_, {"--simultaneas", "2", "--permitir-rede", "127.0.0.1/32"});
  const std::vector<std::string> ids = record(service, pages.url("/"), 2);
  // Without the token, as a <video> asks.
  auto get = [&](const std::string& path, const char* range = nullptr) {
    return call("GET", service.base() + path, "", nullptr, range);
  };
  // Whole, decodable, and in a byte range.
  const std::string link = member(service.show(ids[0]), "video");
  const Reply whole = get(link);
  ASSERT_EQ(whole.status, 200u) << "a signed link plays without the token: " << link;
  writeFile(dir_ / "baixado.mp4", whole.body);
  const MovieInfo movie = probeMovie((dir_ / "baixado.mp4").string());
  EXPECT_EQ(movie.par->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(movie.par->width, 200);
  EXPECT_GT(movie.frames.size(), 30u);
  const Reply part = get(link, "bytes=100-199");
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, whole.body.substr(100, 100));
  EXPECT_EQ(part.contentRange, "bytes 100-199/" + std::to_string(whole.body.size()));
  // One that starts past the end is refused; many overlapping ones do not
  // multiply the file (libsoup's own ranges stay off). Which range is
  // served, the byte range test says.
  const Reply beyond = get(link, "bytes=99999999999999-");
  EXPECT_EQ(beyond.status, 416u);
  EXPECT_EQ(beyond.contentRange, "bytes */" + std::to_string(whole.body.size()));
  std::string many = "bytes=0-";
  for (int i = 0; i < 99; ++i) many += ",0-";
  EXPECT_LE(get(link, many.c_str()).body.size(), whole.body.size());
  EXPECT_EQ(get("/v1/gravacoes/" + ids[1] + "/video?expira=9999999999&assinatura=00").status, 401u);
  // DELETE takes the row and the file, and keeps the connection for the next request.
  const std::string path = "/v1/gravacoes/" + ids[1];
  const std::string auth = std::string("\r\nAuthorization: Bearer ") + kToken + "\r\n";
  const std::string both = onOneConnection(
      service.port(), "DELETE " + path + " HTTP/1.1\r\nHost: a" + auth + "\r\nGET " + path +
                          " HTTP/1.1\r\nHost: a" + auth + "Connection: close\r\n\r\n");
  EXPECT_EQ(both.find("HTTP/1.1 204"), 0u) << both;
  EXPECT_NE(both.find("HTTP/1.1 404"), std::string::npos) << both;
  EXPECT_FALSE(fs::exists(dir_ / "servico" / "videos" / (ids[1] + ".mp4")));
}

TEST_F(ServerTest, OutlivesAKill) {
  PageServer pages({{"/", {.body = kPage}}});
  std::vector<std::string> ids;
  {
    Service service(dir_, {"--simultaneas", "2", "--permitir-rede", "127.0.0.1/32"});
    ids = record(service, pages.url("/"));
    // Killed outright while some record and at least one waits.
    for (int i = 0; i < 3; ++i) ids.push_back(service.post(job(pages.url("/"))));
    auto now = waitFor(
        service, [&](auto s) { return s[ids[1]] == "gravando"; }, 30);
    EXPECT_NE(now[ids[1]], "") << ids[1] << " not in " << listing_;
    EXPECT_EQ(service.stop(SIGKILL).status, 128 + SIGKILL);
  }
  // Someone's own file beside the videos, and a leftover unfinished movie of ours.
  const fs::path videos = dir_ / "servico" / "videos";
  writeFile(videos / "notas.txt", "minhas");
  writeFile(videos / ".0123abcd-0000-4000-8000-00000000cafe.mp4.parcial-0123abcd", "x");
  Service again(dir_, {"--simultaneas", "1", "--permitir-rede", "127.0.0.1/32"});
  auto now = waitForEnd(again, {ids.begin() + 1, ids.end()}, 90);
  int ranAfter = 0;
  for (size_t i = 1; i < ids.size(); ++i) {
    const std::string after = again.show(ids[i]);
    const bool ran = member(after, "estado") == "pronta";
    ranAfter += ran;
    EXPECT_TRUE(ran || member(after, "erro").find("interrompida") != std::string::npos) << after;
  }
  EXPECT_LE(ranAfter, 2) << "the one being recorded ends falhou, with why";
  EXPECT_GE(ranAfter, 1) << "the waiting one runs after the restart";
  EXPECT_EQ(now[ids[0]], "pronta") << "earlier jobs are still listed";
  const std::string link = member(again.show(ids[0]), "video");
  EXPECT_EQ(call("GET", again.base() + link, "", nullptr).status, 200u) << "and served";
  // Nothing is left of the interrupted ones, nor of the unfinished movies.
  const auto left = [&] { return std::distance(fs::directory_iterator(videos), {}); };
  EXPECT_EQ(left(), 1 + ranAfter + 1);
  EXPECT_TRUE(fs::exists(videos / "notas.txt")) << "a file not of ours stays";
  EXPECT_EQ(again.stop(SIGTERM).status, 0);
  // A database lost or emptied names none of the videos: no start, and no video removed.
  fs::rename(dir_ / "servico" / "gravacoes.db", dir_ / "guardado.db");
  for (bool emptied : {false, true}) {
    if (emptied) writeFile(dir_ / "servico" / "gravacoes.db", "");
    const Outcome refused = Service(dir_, {}).stop(SIGTERM);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("gravacoes.db"), std::string::npos) << refused.err;
    EXPECT_EQ(left(), 1 + ranAfter + 1);
  }
}

TEST_F(ServerTest, BoundsTheQueueTheListingAndTheBody) {
  PageServer pages({{"/", {.body = kPage, .delayMs = 20'000}}});
  Service service(dir_,
                  {"--simultaneas", "1", "--fila-maxima", "2", "--permitir-rede", "127.0.0.1/32"});
  const std::string jobs = service.base() + "/v1/gravacoes";
  // One records, two wait, and the queue is full.
  Reply posted;
  size_t accepted = 0;
  for (int i = 0; i < 4 && posted.status != 503; ++i) {
    posted = call("POST", jobs, job(pages.url()));
    accepted += posted.status == 202;
  }
  EXPECT_EQ(posted.status, 503u) << posted.body;
  EXPECT_NE(member(posted.body, "erro").find("fila"), std::string::npos) << posted.body;

  // The listing in pages of one: each job once.
  size_t listed = 0, read = 0;
  for (std::string next = "/v1/gravacoes?limite=1"; !next.empty() && read < 10; ++read) {
    const std::string page = call("GET", service.base() + next).body;
    for (size_t at = page.find("\"id\""); at != std::string::npos; at = page.find("\"id\"", at + 1))
      ++listed;
    next = member(page, "proxima");
  }
  EXPECT_EQ(listed, accepted);
  EXPECT_EQ(read, accepted);
  EXPECT_EQ(call("GET", jobs + "?limite=0").status, 400u);

  // Bodies whose length cannot be, and a scheme's name in any case.
  const std::string post = "POST /v1/gravacoes HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer " +
                           std::string(kToken) + "\r\nContent-Length: ";
  EXPECT_EQ(onOneConnection(service.port(), post + "-1\r\n\r\n").find("HTTP/1.1 400"), 0u);
  EXPECT_EQ(onOneConnection(service.port(), post + "99999999999999999999999\r\n\r\n")
                .find("HTTP/1.1 413"),
            0u);
  EXPECT_EQ(onOneConnection(service.port(),
                            "GET /v1/gravacoes HTTP/1.1\r\nHost: a\r\n"
                            "Connection: close\r\nauthorization: bEARER " +
                                std::string(kToken) + "\r\n\r\n")
                .find("HTTP/1.1 200"),
            0u);
}

// A disk that fills while a job records and another waits: each state
// that could not be written is written once there is room again, and
// nothing is recorded, or removed, on a write that did not stick.
TEST_F(ServerTest, OutlivesAFullDisk) {
  const fs::path disk = dir_ / "servico";
  fs::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "no tmpfs of our own here: " << strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  PageServer pages({{"/", {.body = kPage}}, {"/lenta", {.body = kPage, .delayMs = 4000}}});
  Service service(dir_, {"--simultaneas", "1", "--permitir-rede", "127.0.0.1/32"});
  const std::string jobs = service.base() + "/v1/gravacoes";
  const std::string first = member(call("POST", jobs, job(pages.url("/lenta"))).body, "id");
  const std::string second = member(call("POST", jobs, job(pages.url("/"))).body, "id");
  waitFor(
      service, [&](auto s) { return s[first] == "gravando"; }, 30);
  writeFile(disk / "cheio", std::string(5 << 20, 'x'));  // cut short where the disk ends

  EXPECT_EQ(call("DELETE", jobs + "/" + second).status, 500u) << "a row it could not remove";
  EXPECT_EQ(call("GET", jobs + "/" + second).status, 200u);
  for (int i = 0;
       i < 300 && slurp(dir_ / "servico.stderr").find("banco de dados") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(slurp(dir_ / "servico.stderr").find("banco de dados"), std::string::npos)
      << "the first job's end could not be written, and says so";
  EXPECT_EQ(pages.request("/"), "") << "the waiting job was not recorded meanwhile";

  fs::remove(disk / "cheio");
  auto now = waitForEnd(service, {first, second}, 120);
  EXPECT_TRUE(now[first] == "falhou" || now[first] == "pronta") << listing_;
  EXPECT_EQ(now[second], "pronta") << listing_;
}

}  // namespace

TEST_F(ServerTest, ReplicasShareAQueueInPostgres) {
  // A database that cannot be reached: no service, and a message that names
  // it without its password.
  Options options = recorderOptions(dir_);
  options.env = {std::string("VUZIZERI_TOKEN=") + kToken,
                 "VUZIZERI_BANCO=postgresql://vuz:segredo@127.0.0.1:1/fila"};
  const Outcome unreached =
      run(SERVIDOR_BINARY, {"--porta", "0", "--pasta", dir_ / "s"}, dir_, options);
  EXPECT_EQ(unreached.status, 1);
  EXPECT_NE(unreached.err.find("vuz@127.0.0.1:1/fila"), std::string::npos) << unreached.err;
  EXPECT_EQ(unreached.err.find("segredo"), std::string::npos) << unreached.err;

  Postgres database(dir_);
  ASSERT_TRUE(database.ok()) << slurp(dir_ / "pg" / "log");
  PageServer pages({{"/", {.body = kPage}}, {"/lento", {.body = kPage, .delayMs = 4000}}});
  auto replica = [&](const std::string& name) {
    return std::vector<std::string>{"--simultaneas", "1",       "--permitir-rede",
                                    "127.0.0.1/32",  "--banco", database.url(),
                                    "--nome",        name};
  };
  Service first(dir_, replica("primeira"), kToken, "primeira");
  Service second(dir_, replica("segunda"), kToken, "segunda");
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(first.post(job(pages.url("/"))));
  const std::string theirs = second.post(job(pages.url("/")));
  auto recordingOn = [&](const std::string& name) {
    for (const std::string& id : ids) {
      const std::string shown = first.show(id);
      if (member(shown, "estado") == "gravando" && member(shown, "replica") == name) return id;
    }
    return std::string();
  };
  // Both record at once; the second dies outright mid-recording.
  std::string killed;
  waitFor(
      first,
      [&](auto s) {
        killed = recordingOn("segunda");
        return s.count(theirs) && !killed.empty() && !recordingOn("primeira").empty();
      },
      90);
  ASSERT_NE(killed, "") << listing_;
  EXPECT_EQ(second.stop(SIGKILL).status, 128 + SIGKILL);
  ids.push_back(theirs);
  const auto now = waitForEnd(first, ids, 240);
  for (const std::string& id : ids) {
    const std::string shown = first.show(id);
    EXPECT_EQ(now.at(id), "pronta") << shown;
    const std::string tries = std::string("\"tentativas\": ") + (id == killed ? "2" : "1");
    EXPECT_NE(shown.find(tries), std::string::npos) << "wanted " << tries << ": " << shown;
    const Reply video = call("GET", first.base() + member(shown, "video"), "", nullptr);
    ASSERT_EQ(video.status, 200u) << shown;
    writeFile(dir_ / "baixado.mp4", video.body);
    EXPECT_GT(probeMovie((dir_ / "baixado.mp4").string()).frames.size(), 30u) << id;
  }
  // One stopped gracefully puts its job back at once, uncounted, for the next.
  const std::string last = first.post(job(pages.url("/lento")));
  waitFor(
      first, [&](auto s) { return s[last] == "gravando"; }, 60);
  EXPECT_EQ(first.stop(SIGTERM).status, 0);
  Service third(dir_, replica("terceira"), kToken, "terceira");
  waitForEnd(third, {last}, 120);
  const std::string shown = third.show(last);
  EXPECT_EQ(member(shown, "estado"), "pronta") << shown;
  EXPECT_EQ(member(shown, "replica"), "terceira") << shown;
  EXPECT_NE(shown.find("\"tentativas\": 1"), std::string::npos) << shown;
}
