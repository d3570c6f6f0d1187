// Parsing of the recorder's command line down to the pixel sizes.

#include <gtest/gtest.h>
#include <wordexp.h>

#include <clocale>
#include <regex>
#include <sstream>
#include <tuple>

#include "common/number_syntax.h"
#include "platform/web/origin.h"
#include "test_runs.h"
#include "vuzizeri/command_line/arguments.h"
#include "vuzizeri/command_line/devices.h"
#include "vuzizeri/launcher/page_inputs.h"
#include "vuzizeri/launcher/parts.h"
#include "vuzizeri/recorder/page_shaping.h"
#include "vuzizeri/recorder/phone.h"
#include "vuzizeri/report/json.h"
#include "vuzizeri/report/report.h"
#include "vuzizeri/scroll/directing.h"

namespace vuz {
namespace {

using test_runs::slurp;

const char kOneDeviceTable[] =
    "# name\tcssW\tcssH\tescala\tsafeTopPt\tsource\niphone-15\t393\t852\t3\t59\tx\n";

std::optional<Arguments> parse(std::string w, std::string h, std::string scale, std::string top,
                               std::string url = "https://example.org/") {
  return parseArguments({url, w, h, scale, top, "out.mp4"}).arguments;
}

TEST(Arguments, ChecksSyntaxAndSizes) {
  std::setlocale(LC_ALL, "pt_BR.UTF-8");  // a comma locale must change nothing
  // The scale is strtod's syntax in the C locale over the whole text.
  for (auto [text, value] : {std::pair{"+1.5", 1.5}, {"3e0", 3.0}, {"0x1p1", 2.0}})
    EXPECT_EQ(parseScale(text), value) << text;
  for (const char* bad : {"", "2,5", "2x", "2 ", " 2", "\t2", "."})
    EXPECT_FALSE(parseScale(bad)) << bad;
  std::setlocale(LC_ALL, "C");

  EXPECT_EQ(parse("+0390", "844", "3", "47")->cssW, 390);
  for (auto* w : {"390px", "-390", "0", ""}) EXPECT_FALSE(parse(w, "844", "3", "47")) << w;
  for (auto* scale : {"0", "-1", "nan", "inf", "1e300", "3e9", "40"})
    EXPECT_FALSE(parse("390", "844", scale, "47")) << scale;  // 40: a screen beyond 32767
  EXPECT_FALSE(parse("32688", "1", "1", "0"));
  EXPECT_EQ(parse("32687", "1", "1", "0")->windowScale, 1);
  EXPECT_EQ(parse("390", "844", "2.5", "47")->windowScale, 3);
  EXPECT_FALSE(parse("1", "1", "0.5", "0"));  // pxW would be 0
  for (auto* top : {"844", "-1"}) EXPECT_FALSE(parse("390", "844", "3", top)) << top;
  EXPECT_EQ(parse("390", "844", "3", "843")->contentH, 1);
  EXPECT_EQ(parse("390", "844", "3", "abc")->safeTop, 0);
  for (auto* url : {"", "example.org"}) EXPECT_FALSE(parse("390", "844", "3", "47", url)) << url;

  auto sizes = pixelSizes(*parse("390", "844", "1.5", "47"));
  EXPECT_EQ(std::tie(sizes->pxW, sizes->pxH, sizes->bandPx, sizes->contentPx),
            std::make_tuple(585, 1266, 70, 1195));
}

const std::string kUrl = "https://example.org/", kOut = "out.mp4";

// The options before a page and the six arguments.
std::vector<std::string> page(std::vector<std::string> options) {
  options.insert(options.end(), {kUrl, "390", "844", "3", "47", kOut});
  return options;
}

// Each row's command line, parsed with one device known, comes to what it says.
void expectOutcomes(const std::vector<std::pair<std::vector<std::string>, std::string>>& rows) {
  const std::vector<Device> devices = *parseDevices(kOneDeviceTable);
  for (const auto& [args, expected] : rows) {
    ParseResult r = parseArguments(args, [&] { return devices; });
    std::string outcome = r.listDevices        ? "list"
                          : r.showHelp         ? "help"
                          : r.showVersion      ? "version"
                          : !r.message.empty() ? r.message
                          : r.showUsage        ? "usage"
                          : r.arguments        ? "run"
                                               : "refused";
    EXPECT_EQ(outcome, expected) << ::testing::PrintToString(args);
  }
}

// Options come before the six arguments; the six alone parse as they always
// did. Each option's value is its own to refuse.
TEST(Arguments, OptionsAndTheirValues) {
  expectOutcomes({
      {{kUrl, "390", "844", "3", "47", kOut, "--extra"}, "run"},
      {{kUrl, "390", "844", "3", "47"}, "usage"},
      {page({"--desconhecida"}), "usage"},
      {{"--esconder"}, "usage"},
      {page({"--esconder", ""}), "usage"},
      {{"--aparelho", "iphone-15", kUrl}, "usage"},
      {{"--aparelho", "nokia", kUrl, kOut},
       "aparelho desconhecido: nokia (vuzizeri --aparelhos lista os nomes)\n"},
      {{"--aparelhos", "ignored"}, "list"},
      {page({"--esquema", "azul"}), "esquema desconhecido: azul (claro ou escuro)\n"},
      {page({"--redigir-texto", "(?<=n.)(?<d>\\d+)\\p{Lu}"}), "run"},
      {page({"--legendas", "x.txt"}), "--legendas grava .vtt ou .srt: x.txt\n"},
      {page({"--cabecalho", "X Y: z"}), "cabeçalho inválido: X Y: z\n"},
      {page({"--cabecalho", "X: a\nb"}), "cabeçalho inválido: X: a\\nb\n"},
      {page({"--cookie", "sem-igual"}), "cookie inválido: sem-igual\n"},
      {{"--quadro-a-quadro", kUrl, "390", "844", "0", "47", kOut}, "refused"},
      {{"--", "--quadro-a-quadro", "390", "844", "3", "47", kOut}, "refused"},  // not a URL
      {{"JavaScript:alert(1)", "390", "844", "3", "47", kOut},
       "um URL javascript: não é uma página: JavaScript:alert(1)\n"},
      {{"--esconder", ".x", "--aparelho", "iphone-15", kUrl, kOut}, "run"},
      {{"-h", kUrl}, "help"},
      {{"--version"}, "version"},
      {page({"--velocidade", "100000", "--quadro-a-quadro", "--paralelo", "auto"}), "run"},
      {page({"--formato", "webm", "--fps", "30"}), "run"},
      {page({"--formato", "avi"}), "formato desconhecido: avi (mp4, mov, webm ou gif)\n"},
      {page({"--barra-de-status", "--hora", "23:59", "--moldura", "--fundo-da-moldura",
             "rgb(1, 2, 3)"}),
       "run"},
  });
  // What each option's rule refuses: numbers a video cannot use or JSON
  // cannot print, patterns that match no text (JavaScript's, with the u flag).
  const std::pair<std::vector<std::string>, std::string> values[] = {
      {{"--velocidade", "0.5", "nan", "1e303"}, "um número de 1 a 100000 (px/s)"},
      {{"--pausa", "#a", "=2", "#a=-1", "#b=1e6"},
       "SELETOR=SEGUNDOS, com segundos acima de 0 e até 600"},
      {{"--suave", "-0.5", "1e308", "inf"}, "segundos, de 0 a 10"},
      {{"--volume-alvo", "alto", "-16LUFS", "-41", "0"}, "LUFS, de -40 a -6"},
      {{"--redigir-texto", "[0-9", "x|", "\\p{Lx}"}, "uma expressão regular que case algum texto"},
      {{"--redigir-cor", "#0008"}, "uma cor CSS opaca"},
      {{"--fundo-da-moldura", "#12345"}, "uma cor CSS ou transparente"},
      {{"--zoom-automatico", "5", "1.2"}, "um fator de 1,25 a 4"},
      {{"--trecho", "3/2"}, "K/N, com 1 ≤ K ≤ N"},
      {{"--paralelo", "0"}, "um número de 1 a 64, ou auto"},
      {{"--fps", "24"}, "30 ou 60"},
      {{"--hora", "24:00"}, "HH:MM, de 00:00 a 23:59"},
      {{"--idioma", "pt_BR", "português", "p-BR", "pt-BRA", "en-US-x"},
       "uma etiqueta BCP 47, como pt-BR ou en-US"}};
  for (const auto& [option, rule] : values)
    for (size_t i = 1; i < option.size(); ++i)
      EXPECT_EQ(parseArguments(page({option[0], option[i]})).message,
                option[0] + " precisa de " + rule + ": " + option[i] + "\n");
}

// What one option asks of the others, the page or the movie's form: the
// first refusal that applies is the one said.
TEST(Arguments, OptionsThatClash) {
  expectOutcomes({
      {page({"--legendas", "x.vtt", "--sem-teclado"}), "--legendas só vale com --roteiro\n"},
      {page({"--sem-teclado"}), "--sem-teclado só vale com --roteiro\n"},
      {page({"--textos", "t.tsv"}), "--textos só vale com --roteiro\n"},
      {page({"--zoom-automatico"}), "--zoom-automatico só vale com --roteiro\n"},
      {page({"--zoom-nos-toques", "3"}), "--zoom-automatico só vale com --roteiro\n"},
      {page({"--sons", "--audio", "a.mp3"}), "--sons só vale com --roteiro\n"},
      {{"--cookie", "a=b", "file:///p.html", "390", "844", "3", "47", kOut},
       "--cabecalho e --cookie valem só para páginas http e https\n"},
      {page({"--trecho", "1/2", "--audio", "a.mp3"}), "--trecho só vale com --quadro-a-quadro\n"},
      {page({"--quadro-a-quadro", "--trecho", "1/2", "--audio", "a.mp3"}),
       "--trecho não combina com --audio\n"},
      {page({"--quadro-a-quadro", "--trecho", "2/2"}), "run"},
      {page({"--paralelo", "2"}), "--paralelo só vale com --quadro-a-quadro\n"},
      {page({"--quadro-a-quadro", "--paralelo", "2", "--trecho", "1/2"}),
       "--paralelo não combina com --trecho\n"},
      // The movie's form and rate: what the form cannot carry is refused.
      {page({"--formato", "gif", "--fps", "60", "--audio", "a.mp3"}),
       "--formato gif vai até --fps 30\n"},
      {page({"--formato", "gif", "--audio", "a.mp3"}),
       "--formato gif não tem som: não combina com --audio\n"},
      {page({"--formato", "gif", "--roteiro", "r.txt", "--sons"}),
       "--formato gif não tem som: não combina com --sons\n"},
      {page({"--quadro-a-quadro", "--formato", "mov", "--trecho", "1/2"}),
       "--trecho e --paralelo gravam só em --formato mp4\n"},
      {page({"--moldura", "--fundo-da-moldura", "transparente"}),
       "um fundo transparente precisa de --formato mov ou webm\n"},
      {page({"--fundo-transparente", "--formato", "gif"}),
       "um fundo transparente precisa de --formato mov ou webm\n"},
      // A storyboard directs the scroll itself, and makes no parts.
      {page({"--roteiro", "r.txt", "--ate", "footer"}),
       "--roteiro não combina com --de, --ate, --pausa nem --ida-e-volta: use rolar-ate e pausa "
       "no roteiro\n"},
      {page({"--quadro-a-quadro", "--roteiro", "r.txt", "--paralelo", "2"}),
       "--roteiro não combina com --trecho nem --paralelo\n"},
      {page({"--formato", "webm", "--fundo-da-moldura", "red"}),
       "--fundo-da-moldura só vale com --moldura\n"},
      {page({"--hora", "10:10", "--fundo-transparente"}), "--hora só vale com --barra-de-status\n"},
  });
}

// Every option the parser takes reaches the run as given.
TEST(Arguments, OptionsReachTheRun) {
  const std::vector<Device> devices = *parseDevices(kOneDeviceTable);
  std::vector<std::string> line = {"--quadro-a-quadro", "--aparelho", "iphone-15", "--json"};
  line.insert(line.end(), {"--cabecalho", "X-Token:  abc ", "--cookie", "s=1", "--sem-banners"});
  line.insert(line.end(), {"--esconder", ".a", "--esconder", ".b", "--remover", "#c"});
  line.insert(line.end(), {"--esquema", "escuro", "--esperar-elemento", "main", "--ida-e-volta"});
  line.insert(line.end(), {"--velocidade", "400.5", "--pausa", "[data-x=y]=1.5"});
  line.insert(line.end(), {"--pausa", "#b=2", "--suave", "0", kUrl, kOut});
  Arguments a = *parseArguments(line, [&] { return devices; }).arguments;
  EXPECT_EQ(std::tie(a.cssW, a.cssH, a.scale, a.safeTop), std::make_tuple(393, 852, 3.0, 59));
  EXPECT_EQ(std::tie(a.outPath, a.waitFor), std::make_tuple(kOut, "main"));
  EXPECT_TRUE(a.frameByFrame && a.noBanners && a.dark && a.roundTrip && a.json);
  EXPECT_EQ(a.speed, 400.5);
  ASSERT_EQ(a.pauses.size(), 2u);
  EXPECT_EQ(std::tie(a.pauses[0].selector, a.pauses[0].seconds),
            std::make_tuple("[data-x=y]", 1.5));
  EXPECT_EQ(planSelectors(a), (std::vector<std::string>{"[data-x=y]", "#b"}));
  EXPECT_EQ(a.headers, std::vector<std::string>{"X-Token: abc"});
  EXPECT_EQ(a.hide, (std::vector<std::string>{".a", ".b"}));
  EXPECT_EQ(a.remove, std::vector<std::string>{"#c"});
  EXPECT_EQ(shapingStyleSheet(
                a, bannerStyleSheet("# x\nOneTrust\t#ot\nDidomi\tbody.d\toverflow: visible\n")),
            ".a { visibility: hidden !important; }\n.b { visibility: hidden !important; }\n"
            "#c { display: none !important; }\n#ot { display: none !important; }\n"
            "body.d { overflow: visible; }\n");
  EXPECT_EQ(deviceList(devices), "iphone-15  393 852 3 59\n");
}

// --destino with the tables as shipped: the target's device, frame by frame
// at its rate, and what it forbids refused in one line each.
TEST(Arguments, TargetsTakeTheirDeviceAndRefuseWhatTheyForbid) {
  const std::vector<Device> devices =
      *parseDevices(slurp(SOURCE_DIR "/vuzizeri/data/aparelhos.tsv"));
  const std::vector<Target> targets =
      *parseTargets(slurp(SOURCE_DIR "/vuzizeri/data/destinos.tsv"));
  auto parse = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"https://example.org/", "out.mp4"});
    return parseArguments(
        args, [&] { return devices; }, [&] { return targets; });
  };
  const Arguments a = *parse({"--destino", "app-store-6.9"}).arguments;
  EXPECT_EQ(std::tie(a.cssW, a.cssH, a.fps, a.frameByFrame), std::make_tuple(440, 956, 30, true));
  EXPECT_TRUE(parse({"--destino", "vertical-1080", "--fundo-da-moldura", "red"}).arguments);
  // The four numbers given take the device's place.
  const Arguments numbers =
      *parseArguments(
           page({"--destino", "vertical-1080"}), [&] { return devices; }, [&] { return targets; })
           .arguments;
  EXPECT_EQ(std::tie(numbers.cssW, numbers.outPath), std::make_tuple(390, "out.mp4"));
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"--destino", "app-store-6.9", "--fps", "60"},
       "--destino app-store-6.9 grava a 30 quadros por segundo, constantes\n"},
      {{"--destino", "app-store-6.9", "--formato", "gif"},
       "--destino app-store-6.9 grava em --formato mp4 ou mov (ProRes 422 HQ)\n"},
      {{"--destino", "app-store-6.9", "--moldura"},
       "--destino app-store-6.9 não aceita --moldura: as prévias da App Store mostram só o app, "
       "sem o aparelho em volta\n"},
      {{"--destino", "app-store-6.9", "--aparelho", "iphone-se"},
       "--destino app-store-6.9 pede 886×1920: uma tela de 750×1334 perderia 17,9 % de um lado (o "
       "máximo é 1 %)\n"},
      {{"--destino", "app-store-ipad-13", "--duracao", "31"},
       "--destino app-store-ipad-13 pede um vídeo de 15 a 30 s: --duracao fica fora\n"},
      {{"--duracao", "10", "--velocidade", "300"}, "--duracao não combina com --velocidade\n"},
      {{"--destino", "play"},
       "destino desconhecido: play (app-store-6.9, app-store-6.5, app-store-5.5, "
       "app-store-ipad-13 ou vertical-1080)\n"},
  };
  for (const auto& [args, message] : refusals) EXPECT_EQ(parse(args).message, message);
}

// A recording made at once in parts: each part's command line, how many
// parts the machine takes, the joined report, and what tells parts of one
// recording from others.
TEST(Parts, CommandLinesCountsReportsAndSets) {
  const std::vector<Device> devices = *parseDevices(kOneDeviceTable);
  const std::vector<std::string> given = {"--paralelo", "2",         "--quadro-a-quadro",
                                          "--aparelho", "iphone-15", "https://a.example/",
                                          "out.mp4",    "extra"};
  const Arguments a = *parseArguments(given, [&] { return devices; }).arguments;
  EXPECT_EQ(partArguments(given, a, 2, 3, "/tmp/p2.mp4"),
            (std::vector<std::string>{"--trecho", "2/3", "--quadro-a-quadro", "--aparelho",
                                      "iphone-15", "https://a.example/", "/tmp/p2.mp4", "extra"}));
  // As many parts as CPUs, fewer when memory is short: about 0.9 GB each at
  // 1170 × 2532.
  EXPECT_EQ(automaticParts(2, int64_t{24} << 30, 1170, 2532), 2);
  EXPECT_EQ(automaticParts(64, int64_t{24} << 30, 1170, 2532), kMaxParallelParts);
  EXPECT_EQ(automaticParts(8, int64_t{2} << 30, 1170, 2532), 2);
  EXPECT_EQ(automaticParts(8, 1 << 20, 1170, 2532), 1);
  // The report with every member in its place; the joined one keeps the
  // last part's from "modo" on.
  const RunReport r{
      .path = "/tmp/p2.mp4",
      .bytes = 5,
      .seconds = 1.0000004,
      .frames = 60,
      .frameByFrame = true,
      .speed = 250,
      .directed = true,
      .end = 900,
      .pauses = {{"#a", 10, 1.5}},
      .storyboard = true,
      .steps = {{3, "pausa 1", 0}},
      .words = {{"legenda", "oi", 0, 1}},
      .redacted = std::pair<int64_t, int64_t>{2, 1},
      .target = RunReport::TargetReport{"vertical-1080", 1080, 1920, 5, 300, {"curto"}}};
  const std::string rest =
      R"("modo": "quadro-a-quadro", "velocidade": 250, "de": 0, "ate": 900, "pausas": )"
      R"([{"seletor": "#a", "posicao": 10, "segundos": 1.5}], "ida_e_volta": false, "suave": 0, )"
      R"("roteiro": [{"linha": 3, "passo": "pausa 1", "segundos": 0}], "legendas": [{"tipo": )"
      R"("legenda", "texto": "oi", "de": 0, "ate": 1}], "redigidos": {"elementos": 2, "trechos": )"
      R"(1}, "destino": {"nome": "vertical-1080", "largura": 1080, "altura": 1920, "poster": )"
      R"({"segundos": 5, "quadro": 300}, "conforme": false, "falhas": ["curto"]}})";
  EXPECT_EQ(jsonReport(r),
            R"({"arquivo": "/tmp/p2.mp4", "bytes": 5, "segundos": 1, "quadros": 60, )" + rest);
  EXPECT_EQ(joinedJsonReport(jsonReport(r), "out.mp4", 99, 2.5, 151),
            R"({"arquivo": "out.mp4", "bytes": 99, "segundos": 2.5, "quadros": 151, )" + rest);

  auto part = [](int64_t k, int64_t n, int64_t total, std::string run = "r") {
    return std::optional(PartLabel{k, n, run, partFrames(total, k, n), total});
  };
  const std::vector<std::string> names = {"a", "b", "c"};
  const std::pair<std::vector<std::optional<PartLabel>>, std::string> sets[] = {
      {{part(3, 3, 90), part(1, 3, 90), part(2, 3, 90)}, ""},
      {{part(1, 3, 90), part(2, 3, 90), part(2, 4, 90)}, "c: é o trecho 2/4, e a é de 3 trechos"},
      {{part(1, 3, 90), part(2, 3, 91), part(3, 3, 90)},
       "b: mediu a página em 91 quadros, e a em 90 (a página mudou entre as gravações?)"},
      {{part(1, 3, 90), part(2, 3, 90), std::optional(PartLabel{3, 3, "r", {61, 90}, 90})},
       "c: não tem os quadros do trecho 3/3"},
  };
  for (const auto& [labels, problem] : sets) {
    const PartSet set = orderParts(names, labels);
    EXPECT_EQ(set.problem, problem);
    if (problem.empty()) {
      EXPECT_EQ(set.order, (std::vector<size_t>{1, 2, 0}));
    }
  }
  const auto tags = partTags(*part(2, 3, 90));
  EXPECT_EQ(readPartLabel({tags.begin(), tags.end()})->frames.first, 30);
}

// Every vuzizeri command the README and the manual page's EXAMPLES show,
// as a user would paste it, parses to a run, new examples included.
TEST(Arguments, DocumentedExamplesParse) {
  const std::vector<Device> devices =
      *parseDevices(slurp(SOURCE_DIR "/vuzizeri/data/aparelhos.tsv"));
  const std::vector<Target> targets =
      *parseTargets(slurp(SOURCE_DIR "/vuzizeri/data/destinos.tsv"));
  int commands = 0;
  auto check = [&](const std::string& line) {
    if (line.find('<') != std::string::npos) return;  // a synopsis
    // One command at a time, in words as the shell splits them.
    std::istringstream split(std::regex_replace(line, std::regex(" (&&|\\||;) "), "\n"));
    for (std::string command; std::getline(split, command);) {
      if (command.find("vuzizeri") == std::string::npos) continue;
      wordexp_t expanded;
      ASSERT_EQ(wordexp(command.c_str(), &expanded, WRDE_NOCMD), 0) << command;
      const std::vector<std::string> words(expanded.we_wordv,
                                           expanded.we_wordv + expanded.we_wordc);
      wordfree(&expanded);
      auto program = std::find_if(words.begin(), words.end(), [](const std::string& w) {
        return w == "vuzizeri" || w.ends_with("/vuzizeri");
      });
      if (program == words.end()) continue;
      ++commands;
      ParseResult r = parseArguments(
          {program + 1, words.end()}, [&] { return devices; }, [&] { return targets; });
      EXPECT_TRUE(r.arguments || r.listDevices) << line;
    }
  };
  std::istringstream readme(slurp(SOURCE_DIR "/README.md"));
  for (std::string line; std::getline(readme, line);)
    if (line.starts_with("    ")) check(line);
  std::istringstream manual(slurp(SOURCE_DIR "/doc/man/vuzizeri.1"));
  bool examples = false;
  for (std::string line; std::getline(manual, line);) {
    if (line.starts_with(".SH")) examples = line == ".SH EXAMPLES";
    line = std::regex_replace(std::regex_replace(line, std::regex(R"(\\-)"), "-"),
                              std::regex(R"(\\\(aq)"), "'");
    if (examples) check(line);
  }
  EXPECT_GE(commands, 9) << "examples found";
}

// Where headers, cookies and credentials may go: two URIs share an origin
// exactly when scheme, host and port are the same, however they are spelt.
TEST(PageInputs, OriginOf) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://Example.ORG/a?b#c", "https://example.org:443"},
      {"HTTP://example.org", "http://example.org:80"},
      {"http://example.org:80/", "http://example.org:80"},
      {"http://example.org:8080/", "http://example.org:8080"},
      {"https://user:pass@example.org/", "https://example.org:443"},
      {"https://example.org.evil.test/", "https://example.org.evil.test:443"},
      {"http://example.org@evil.test/", "http://evil.test:80"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"http://[::1]:8000/", "http://::1:8000"},
      {"file:///tmp/p.html", ""},
      {"about:blank", ""},
      {"not a uri", ""},
  };
  for (auto [uri, origin] : rows) EXPECT_EQ(web::originOf(uri), origin) << uri;
}

// What user text becomes inside a script: one string literal, whatever it
// holds.
TEST(Json, StringsOfAnyBytes) {
  const std::pair<std::string, std::string> rows[] = {
      {"main .a", "\"main .a\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\"); alert(1); (\"", "\"\\\"); alert(1); (\\\"\""},
      {"l1\nl2\r\t\x7f", "\"l1\\u000al2\\u000d\\u0009\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"</script>'ção' \u2028", "\"</script>'ção' \u2028\""},
      {"a\xff\xfe.mp4", "\"a\ufffd\ufffd.mp4\""},
  };
  for (const auto& [text, literal] : rows) EXPECT_EQ(jsonString(text), literal) << text;
}

TEST(Phone, LanguageTagFromTheLocale) {
  EXPECT_EQ(languageTag(nullptr, nullptr, "pt_BR.UTF-8"), "pt-BR");
  EXPECT_EQ(languageTag("de_DE@euro", "fr_FR", "pt_BR"), "de-DE") << "LC_ALL first";
  EXPECT_EQ(languageTag("", "fr_FR.UTF-8", "pt_BR"), "fr-FR") << "then LC_MESSAGES";
  EXPECT_EQ(languageTag(nullptr, nullptr, "es_419"), "es-419");
  EXPECT_EQ(languageTag(nullptr, nullptr, "en_us"), "en") << "a territory that is none";
  const char* const others[] = {"C", "POSIX", "C.UTF-8", "", "x", nullptr};
  for (const char* name : others) EXPECT_EQ(languageTag(name, nullptr, nullptr), "en-US") << name;
  // --idioma's, written the usual way whatever the case given.
  EXPECT_EQ(languageTagOf("PT-br"), "pt-BR");
  EXPECT_EQ(languageTagOf("zh-hant-tw"), "zh-Hant-TW");
  EXPECT_EQ(languageTagOf("es-419"), "es-419");
  EXPECT_EQ(languageTagOf("fr"), "fr");
}

// --textos: a language's column, else its language alone's; empty cells
// are no text; a missing language and a short row are refused.
TEST(PageInputs, TextsOfTheRunsLanguage) {
  const std::string table = "chave\tpt-BR\ten\r\noi\tOlá\tHi\nfim\t\tBye $1\n\n";
  std::string why;
  EXPECT_EQ(*textsIn(table, "pt-BR", &why), (Texts{{"oi", "Olá"}}));
  EXPECT_EQ(*textsIn(table, "en-GB", &why), (Texts{{"oi", "Hi"}, {"fim", "Bye $1"}}));
  EXPECT_FALSE(textsIn(table, "fr-FR", &why));
  EXPECT_EQ(why, "não tem a coluna do idioma fr-FR");
  EXPECT_FALSE(textsIn("chave\tpt\nx\n", "pt", &why));
  EXPECT_EQ(why, "linha 2: 1 colunas, o cabeçalho tem 2");
}

}  // namespace
}  // namespace vuz
