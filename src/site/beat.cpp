// One beat: a signed report along the nonce chain, and what the answer sets.
#include <algorithm>
#include <thread>

#include "base/program.h"
#include "base/text.h"
#include "base/thread.h"
#include "site/site.h"
#include "site/sources.h"
#include "wire/charset.h"
#include "wire/json.h"

namespace {

// The findings of the checks, then the sweep's: repeats left out, at most 20.
TextList Findings(const std::vector<std::string>& checks, const std::vector<std::string>& sweep) {
  TextList out;
  for (const auto* list : {&checks, &sweep})
    for (const auto& f : *list) {
      if (out.size() == 20) return out;
      if (std::find(out.begin(), out.end(), Text(f)) == out.end()) out.emplace_back(f);
    }
  return out;
}

}  // namespace

bool Site::FeatureOk(std::string_view key, const std::vector<Probe::Feature>& features) {
  for (const auto& f : features)
    if (f.key == key) return f.ok;
  return false;
}

SecState Site::BuildSecState() {
  const ReportSources& src = options_.sources;
  std::vector<Probe::Feature> features = src.features();
  Probe::CodeIntegrity ci = src.codeIntegrity();
  SecState s;
  s.sb = FeatureOk("sb", features);
  s.tpm = FeatureOk("tpm", features);
  s.hvci = FeatureOk("hvci", features);
  s.ts = ci.testSigning;
  s.dbg = ci.kernelDebug;
  s.dma = FeatureOk("dma", features);
  return s;
}

Payload Site::BuildReport(const std::string& nonce, const Text& act) {
  const ReportSources& src = options_.sources;
  InputMonitor::Counts input = src.input();
  std::optional<uint32_t> game = src.findGame();
  bool gameTest = game && src.gameSuspicious(*game);
  if (Program::Debug() && input.watching)
    Program::Log("мышь: устройства " + std::to_string(input.devices) + ", программы " +
                 std::to_string(input.programs));
  std::optional<GameReport> gf = src.takeGameReport();
  RekeyOffer rekey = TryRekey(nonce, src.features);

  Payload p;
  p.steam = src.steamId();
  p.cs2 = src.findGame().has_value();
  p.v = Version();
  p.lan = src.lanAddresses();
  p.flags = Findings(src.checkFindings(), src.sweepFindings());
  p.act = act;
  p.rv = src.rulesVersion();
  if (input.watching && !gameTest) {
    p.mc = input.devices;
    p.mi = input.programs;
  }
  p.pr = ProbeAnswer.Get();
  p.gf = std::move(gf);
  p.sec = BuildSecState();
  if (gameTest) p.bl = true;
  std::string reason = src.steamReason();
  if (!reason.empty()) p.sh = TruncateUtf16(reason, 200);
  p.art = src.artifacts();
  p.kt = IsTpm ? "tpm" : "soft";
  if (rekey.moved) {
    p.nk = rekey.publicKey;
    p.nks = rekey.proof;
  }
  p.cp = src.gameUdpPorts();
  return p;
}

bool Site::Beat() {
  LoadOrCreateKey();
  if (!DeviceId.Get() && !Register()) return false;

  const Text act = PendingAction.Get();
  const Text nonce = Nonce.Get();
  Text payload, sig;
  if (nonce) {
    payload = Json::Write(BuildReport(*nonce, act));
    sig = Key.Get()->SignBase64(*nonce + "." + *payload);
  }
  HttpRequest req;
  req.method = "POST";
  req.url = "/api/zintor/beat";
  req.contentType = std::string(Json::kContentType);
  req.body = Json::Write(BeatIn{DeviceId.Get(), nonce, payload, sig});
  HttpResponse res = ApiClient->Send(req);
  auto out = Json::Read<std::optional<BeatOut>>(DecodeHttpText(res.body, res.contentType));

  if (res.status == 404 || (out && out->error == "device")) {
    DeviceId.Set(std::nullopt);
    Nonce.Set(std::nullopt);
    return Register();
  }
  if (!out) return false;
  ApplyAnswer(*out, act, payload);
  return true;
}

void Site::ApplyAnswer(const BeatOut& a, const Text& act, const Text& payload) {
  const bool sent = payload.has_value();
  const bool noError = !a.error.has_value();
  Nonce.Set(a.nonce);
  if (sent && noError) {
    if (act == "logout") Account.Set(std::nullopt);
    PendingAction.CompareExchange(act, std::nullopt);  // a newer action stays
    LoginCode.Set(a.login);
    if (a.status) Account.Set(a.account);
    if (payload->find("\"pr\":") != std::string::npos) ProbeAnswer.Set(std::nullopt);
  }
  if (PendingKey.Get() && sent && payload->find("\"nk\":\"") != std::string::npos && noError) {
    const bool moved = a.rekeyed == true;
    if (moved) {
      Key.Set(PendingKey.Get());
      IsTpm = true;
      Program::Log("ключ устройства перенесён в TPM");
    } else {
      TpmDelete(TpmKeyName());
    }
    PendingKey.Set(nullptr);
    RekeyTried = true;
    if (moved) {
      SaveDue = true;  // a failed save ends this beat and is retried by the next one first
      SaveDevice();
    }
  }
  if (a.every && *a.every >= 3 && *a.every <= 119) BeatInterval = *a.every;
  if (a.status) Status.Set(a.status);
  Ban.Set(a.ban);
  UpdateOffer.Set(a.update);
  if (a.rules && noError) options_.sources.applyRules(*a.rules);
  if (a.probe) ProbeAnswer.Set(options_.sources.selfCheck(*a.probe));
  if (a.gf == true) options_.sources.reofferGameFiles();
  if (noError) {
    std::vector<std::string> keys;
    if (a.req)
      for (const Text& k : *a.req)
        if (k) keys.push_back(*k);
    options_.sources.setRequiredKeys(std::move(keys));
  }
  if (a.shot && !a.shot->empty()) StartShot(*a.shot);
}
