// Writing a full report and reading a full beat answer, per document.
#include <benchmark/benchmark.h>

#include "wire/json.h"

namespace {

Artifact SampleArtifact(const char* name) {
  ArtMeta m;
  m.name = name;
  m.where = "%LOCALAPPDATA%\\\xE2\x80\xA6\\overlay.dll";
  m.size = 5120;
  m.company = "Sample Works";
  m.product = "Overlay";
  m.description = "Overlay module";
  m.original = name;
  m.fileVersion = "1.2.0.0";
  m.machine = "x64";
  m.dll = true;
  m.subsystem = "windows gui";
  m.built = "2024-05-17";
  m.entrySection = ".text";
  m.dotnet = false;
  m.tls = false;
  m.overlay = 0;
  m.sections = std::vector<ArtSection>{{".text", 3884, 4096, 6.02, "XR"},
                                       {".rdata", 1200, 1536, 4.87, "R"},
                                       {".data", 512, 0, 0, "RW"}};
  m.imports = std::vector<ArtImport>{{"kernel32.dll", TextList{"LoadLibraryW", "GetProcAddress", "#12"}},
                                     {"user32.dll", TextList{"GetForegroundWindow", "SendInput"}}};
  m.exportCount = 1;
  m.exports = TextList{"Init"};
  return Artifact{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "dll", m};
}

Payload FullPayload() {
  Payload p;
  p.steam = "76561197961500295";
  p.cs2 = true;
  p.v = "1.3.9";
  p.lan = TextList{"192.168.1.20", "10.0.0.5"};
  p.flags = TextList{"finding one", "finding \"two\""};
  p.act = "login";
  p.rv = "17";
  p.mc = 142;
  p.mi = 0;
  p.pr = "probe answer";
  p.gf = GameReport{"21544183",
                    TextMap{{"client.dll", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                            {"engine2.dll", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
                    TextList{"client.dll"}};
  p.sec = SecState{true, true, false, false, false, true};
  p.sh = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB Steam";
  p.art = std::vector<Artifact>{SampleArtifact("overlay.dll"), SampleArtifact("hook.dll")};
  p.kt = "tpm";
  p.cp = std::vector<int32_t>{27005, 27015};
  return p;
}

const char kBeatOut[] =
    R"({"nonce":"q8Zk3vR1tYw0pLm2nB7xC4dF6gH9jK5s","every":10,"status":"ok","ban":null,"error":null,"login":"LC-0001",)"
    R"("account":{"nickname":"Player","avatar":"https://example.test/avatars/p.png","since":"2025-03-14T10:00:00Z","steam":"76561197961265728"},)"
    R"("update":{"version":"1.4.0","sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","url":"/files/1.4.0.exe",)"
    R"("sig":"MEUCIQDx3v\u002BAbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH=="},)"
    R"("rules":{"v":"18","domains":["tool.example","cheat.example","\u0436\u0443\u0440\u043D\u0430\u043B.example"],)"
    R"("files":["loader.exe","inject.dll"],"hashes":["ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],"devices":["vid_1234&pid_5678"]},)"
    R"("probe":{"o":123456789012,"l":4096,"s":"client.dll"},"shot":"shot-token-1","gf":true,"req":["tpm","sb"],"rekeyed":false})";

void BM_WritePayload(benchmark::State& state) {
  Payload p = FullPayload();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = Json::Write(p);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePayload);

void BM_ReadBeatOut(benchmark::State& state) {
  for (auto _ : state) {
    BeatOut b = Json::Read<BeatOut>(kBeatOut);
    benchmark::DoNotOptimize(b);
  }
  state.counters["bytes"] = sizeof kBeatOut - 1;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (sizeof kBeatOut - 1)));
}
BENCHMARK(BM_ReadBeatOut);

}  // namespace

BENCHMARK_MAIN();
