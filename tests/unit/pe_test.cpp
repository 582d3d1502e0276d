// The PE reader on images built here: what it reports of a well-formed DLL,
// the limits of its lists, and files whose headers or offsets cannot be
// trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "site/pe.h"
#include "support/pe_image.h"

namespace {

using TestPe::Dll;
using TestPe::Func;

std::optional<Pe::Image> ReadBytes(const std::string& bytes) { return Pe::Read(Pe::MemorySource(bytes)); }

std::vector<std::string> Names(size_t n, const std::string& stem) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// A DLL as a linker writes it: code, data without file bytes, imports by
// name and by ordinal, 45 exports, a TLS directory and 100 bytes after
// the last section.
TestPe::Image SampleDll() {
  TestPe::Image img;
  img.dll = true;
  std::string code(0x300, '\0');
  for (size_t i = 0; i < code.size(); ++i) code[i] = char(i);  // every byte value thrice
  img.sections.push_back({".text", 0x1000, 0x2F0, code, TestPe::kCode});
  img.sections.push_back({".bss", 0x2000, 0x200, "", TestPe::kData});
  img.AddImports(0x3000, {{"KERNEL32.dll", {Func("LoadLibraryW"), Func("GetProcAddress"), Func(uint16_t(12))}},
                          {"user32.dll", {Func("MessageBoxW")}}});
  img.AddExports(0x4000, Names(45, "Export"));
  img.dirs[9] = {0x2000, 0x28};
  img.overlay = std::string(100, 'o');
  img.entry = 0x1010;
  return img;
}

TEST(PeRead, DescribesADllWithImportsExportsTlsAndOverlay) {
  auto img = ReadBytes(SampleDll().Build());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->machine, 0x8664);
  EXPECT_EQ(img->subsystem, 2);
  EXPECT_TRUE(img->dll);
  EXPECT_EQ(img->timeStamp, 1715904000u);
  EXPECT_EQ(img->entrySection, ".text");
  EXPECT_FALSE(img->dotnet);
  EXPECT_TRUE(img->tls);
  EXPECT_EQ(img->overlay, 100u);

  ASSERT_EQ(img->sections.size(), 4u);
  const Pe::Section& text = img->sections[0];
  EXPECT_EQ(text.name, ".text");
  EXPECT_EQ(text.virtualSize, 0x2F0u);
  EXPECT_EQ(text.rawSize, 0x400u);
  // Three rounds of 0..255, then 0x100 zero bytes of padding: 259 zeros and
  // three of every other value in 1024 bytes.
  double h = -(259.0 / 1024) * std::log2(259.0 / 1024) - 255 * (3.0 / 1024) * std::log2(3.0 / 1024);
  EXPECT_EQ(text.entropy, Pe::RoundEntropy(h));
  EXPECT_EQ(text.entropy, 6.79);
  EXPECT_EQ(img->sections[1].name, ".bss");
  EXPECT_EQ(img->sections[1].rawSize, 0u);
  EXPECT_EQ(img->sections[1].entropy, 0);
  EXPECT_EQ(Pe::SectionFlags(text.characteristics), "XR");
  EXPECT_EQ(Pe::SectionFlags(img->sections[1].characteristics), "RW");

  ASSERT_EQ(img->imports.size(), 2u);
  EXPECT_EQ(img->imports[0].dll, "kernel32.dll");
  EXPECT_EQ(img->imports[0].funcs, (std::vector<std::string>{"LoadLibraryW", "GetProcAddress", "#12"}));
  EXPECT_EQ(img->imports[1].dll, "user32.dll");
  EXPECT_EQ(img->imports[1].funcs, std::vector<std::string>{"MessageBoxW"});

  EXPECT_EQ(img->exportCount, 45);
  ASSERT_EQ(img->exports.size(), 30u);
  EXPECT_EQ(img->exports.front(), "Export0");
  EXPECT_EQ(img->exports.back(), "Export29");
}

TEST(PeRead, Pe32ImportsByOrdinalAndACliHeader) {
  TestPe::Image img;
  img.pe64 = false;
  img.machine = 0x14C;
  img.subsystem = 3;
  img.sections.push_back({".text", 0x1000, 0x10, std::string(0x10, '\x90'), TestPe::kCode});
  img.AddImports(0x2000, {{"mscoree.dll", {Func("_CorExeMain"), Func(uint16_t(7))}}});
  img.dirs[14] = {0x2000, 0x48};
  auto r = ReadBytes(img.Build());
  ASSERT_TRUE(r);
  EXPECT_EQ(Pe::MachineText(r->machine), "x86");
  EXPECT_EQ(Pe::SubsystemText(r->subsystem), "console");
  EXPECT_FALSE(r->dll);
  EXPECT_TRUE(r->dotnet);
  EXPECT_FALSE(r->tls);
  ASSERT_EQ(r->imports.size(), 1u);
  EXPECT_EQ(r->imports[0].funcs, (std::vector<std::string>{"_CorExeMain", "#7"}));
  EXPECT_EQ(r->exportCount, 0);
  EXPECT_TRUE(r->exports.empty());
}

TEST(PeRead, AnImageWithoutSectionsHasEmptyListsAndNoOverlay) {
  TestPe::Image img;
  img.overlay = std::string(3000, 'x');
  auto r = ReadBytes(img.Build());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->sections.empty());
  EXPECT_TRUE(r->imports.empty());
  EXPECT_TRUE(r->exports.empty());
  EXPECT_EQ(r->exportCount, 0);
  EXPECT_EQ(r->overlay, 0u);
  EXPECT_FALSE(r->entrySection);
}

TEST(PeRead, FilesThatAreNotPeImagesGiveNone) {
  const std::string good = SampleDll().Build();
  const size_t table = TestPe::Image().SectionTableAt();
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
  };
  const Case cases[] = {
      {"empty", [] { return std::string(); }},
      {"63 bytes of MZ", [&] { return good.substr(0, 63); }},
      {"text", [] { return std::string(200, 'a'); }},
      {"no MZ", [&] { return "ZM" + good.substr(2); }},
      {"no PE signature", [&] { std::string s = good; s[0x41] = 'X'; return s; }},
      {"header offset past the end", [&] { std::string s = good; TestPe::Put32(s, 0x3C, 0x7FFFFFF0); return s; }},
      {"header offset at the very end", [&] { std::string s = good; TestPe::Put32(s, 0x3C, uint32_t(s.size() - 4)); return s; }},
      {"cut in the file header", [&] { return good.substr(0, 0x50); }},
      {"cut in the optional header", [&] { return good.substr(0, 0x100); }},
      {"cut in the section table", [&] { return good.substr(0, table + 40 + 20); }},
      {"unknown optional header kind", [&] { std::string s = good; TestPe::Put16(s, 0x58, 0x107); return s; }},
      {"optional header too short", [&] { std::string s = good; TestPe::Put16(s, 0x54, 60); return s; }},
      {"more sections than the file holds", [&] { std::string s = good; TestPe::Put16(s, 0x46, 0xFFFF); return s; }},
  };
  for (const Case& c : cases) EXPECT_FALSE(ReadBytes(c.bytes())) << c.name;
}

TEST(PeRead, OffsetsPastTheEndAreNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(TestPe::Image&)> change;
    std::function<void(const Pe::Image&)> check;
  };
  const Case cases[] = {
      {"section data past the end",
       [](TestPe::Image& i) { i.sections[0].rawOffset = 0xFFFFF000; },
       [](const Pe::Image& r) {
         EXPECT_EQ(r.sections[0].entropy, 0);
         EXPECT_EQ(r.overlay, 0u);
       }},
      {"raw size beyond the file",
       [](TestPe::Image& i) { i.sections[0].rawSize = 0xFFFFFFFF; },
       [](const Pe::Image& r) { EXPECT_GT(r.sections[0].entropy, 0); }},
      {"import directory outside every section",
       [](TestPe::Image& i) { i.dirs[1] = {0x90000000, 40}; },
       [](const Pe::Image& r) { EXPECT_TRUE(r.imports.empty()); }},
      {"export directory outside every section",
       [](TestPe::Image& i) { i.dirs[0] = {0xFFFFFFF0, 40}; },
       [](const Pe::Image& r) {
         EXPECT_EQ(r.exportCount, 0);
         EXPECT_TRUE(r.exports.empty());
       }},
      {"directory in memory that has no file bytes",
       [](TestPe::Image& i) { i.dirs[1] = {0x2100, 40}; },
       [](const Pe::Image& r) { EXPECT_TRUE(r.imports.empty()); }},
  };
  for (const Case& c : cases) {
    TestPe::Image img = SampleDll();
    c.change(img);
    auto r = ReadBytes(img.Build());
    ASSERT_TRUE(r) << c.name;
    c.check(*r);
  }
}

TEST(PeRead, UnreadableNamesInsideTablesAreMarked) {
  TestPe::Image img;
  TestPe::Section& s = img.AddImports(0x2000, {{"a.dll", {Func("F")}}, {"b.dll", {Func("G")}}});
  // The first DLL's name and the second one's function name point nowhere.
  TestPe::Put32(s.data, 12, 0x7FFF0000);
  TestPe::Put64(s.data, 3 * 20 + 2 * 8, 0x7FFF0000);
  auto r = ReadBytes(img.Build());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->imports.size(), 2u);
  EXPECT_EQ(r->imports[0].dll, "?");
  EXPECT_EQ(r->imports[0].funcs, std::vector<std::string>{"F"});
  EXPECT_EQ(r->imports[1].dll, "b.dll");
  EXPECT_EQ(r->imports[1].funcs, std::vector<std::string>{"?"});
}

TEST(PeRead, ListsKeepTheirLimits) {
  // 70 DLLs: the first three with 200, 250 and 200 functions.
  std::vector<Dll> dlls;
  for (int i = 0; i < 70; ++i) {
    Dll d{"lib" + std::to_string(i) + ".dll", {}};
    size_t n = i == 1 ? 250 : i < 3 ? 200 : 1;
    for (size_t k = 0; k < n; ++k) d.funcs.push_back(Func("f" + std::to_string(k)));
    dlls.push_back(d);
  }
  dlls[3].name = std::string(100, 'D') + ".dll";
  TestPe::Image img;
  img.AddImports(0x10000, dlls);
  for (int i = 0; i < 110; ++i)
    img.sections.push_back({"s" + std::to_string(i), uint32_t(0x100000 + i * 0x1000), 0x10, "x", TestPe::kRead});
  img.overlay = "tail";
  auto r = ReadBytes(img.Build());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->imports.size(), 64u);
  EXPECT_EQ(r->imports[0].funcs.size(), 200u);
  EXPECT_EQ(r->imports[1].funcs.size(), 200u);
  EXPECT_EQ(r->imports[2].funcs.size(), 100u);  // 500 over all
  EXPECT_TRUE(r->imports[3].funcs.empty());
  EXPECT_EQ(r->imports[3].dll, std::string(64, 'd'));
  EXPECT_EQ(r->imports[63].dll, "lib63.dll");
  ASSERT_EQ(r->sections.size(), 96u);
  EXPECT_EQ(r->overlay, 4u) << "over every section, not only the listed ones";
}

TEST(PeRead, NamesKeepPrintableAsciiAndTheirLengthLimits) {
  TestPe::Image img;
  img.sections.push_back({std::string(".t\x01x\xE9t\0\0", 8), 0x1000, 0x10, "x", TestPe::kCode});
  img.AddImports(0x2000, {{"Ke\trnel\x7F" "32.DLL", {Func(std::string(90, 'n')), Func("a\x80" "b")}}});
  img.AddExports(0x3000, {"Init\x1b", std::string(300, 'e')});
  auto r = ReadBytes(img.Build());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sections[0].name, ".txt");
  EXPECT_EQ(r->imports[0].dll, "kernel32.dll");
  EXPECT_EQ(r->imports[0].funcs, (std::vector<std::string>{std::string(80, 'n'), "ab"}));
  EXPECT_EQ(r->exports, (std::vector<std::string>{"Init", std::string(300, 'e')}));
}

TEST(PeRead, EntrySectionIsTheFirstWhoseRangeHoldsTheEntryPoint) {
  struct Case {
    uint32_t entry;
    std::optional<std::string> section;
  };
  const Case cases[] = {
      {0x1000, ".a"},   // first byte
      {0x1FFF, ".a"},   // raw size (0x200) < virtual size (0x1000): the larger counts
      {0x2000, ".b"},   // .b overlaps .c; header order decides
      {0x2100, ".b"},
      {0x0, std::nullopt},
      {0x9000, std::nullopt},
  };
  for (const Case& c : cases) {
    TestPe::Image img;
    img.entry = c.entry;
    img.sections.push_back({".a", 0x1000, 0x1000, "a", TestPe::kCode});
    img.sections.push_back({".b", 0x2000, 0x800, "b", TestPe::kCode});
    img.sections.push_back({".c", 0x2000, 0x800, "c", TestPe::kCode});
    auto r = ReadBytes(img.Build());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->entrySection, c.section) << std::hex << c.entry;
  }
}

TEST(PeText, MachineSubsystemDateFlagsAndRounding) {
  EXPECT_EQ(Pe::MachineText(0x14C), "x86");
  EXPECT_EQ(Pe::MachineText(0x8664), "x64");
  EXPECT_EQ(Pe::MachineText(0xAA64), "arm64");
  EXPECT_EQ(Pe::MachineText(0x1C4), "0x1c4");
  EXPECT_EQ(Pe::MachineText(0), "0x0");
  EXPECT_EQ(Pe::SubsystemText(1), "native (драйвер)");
  EXPECT_EQ(Pe::SubsystemText(2), "windows gui");
  EXPECT_EQ(Pe::SubsystemText(3), "console");
  EXPECT_EQ(Pe::SubsystemText(10), "10");
  EXPECT_EQ(Pe::BuildDate(0), std::nullopt);
  EXPECT_EQ(Pe::BuildDate(1), "1970-01-01");
  EXPECT_EQ(Pe::BuildDate(1715990399), "2024-05-17");
  EXPECT_EQ(Pe::BuildDate(951782400), "2000-02-29");
  EXPECT_EQ(Pe::BuildDate(0xFFFFFFFF), "2106-02-07");
  EXPECT_EQ(Pe::SectionFlags(0), "");
  EXPECT_EQ(Pe::SectionFlags(0xE0000000), "XRW");
  EXPECT_EQ(Pe::SectionFlags(0x80000000), "W");
  EXPECT_EQ(Pe::RoundEntropy(6.0249), 6.02);
  EXPECT_EQ(Pe::RoundEntropy(0.125), 0.12);  // ties to the even hundredth
  EXPECT_EQ(Pe::RoundEntropy(0.375), 0.38);
  EXPECT_EQ(Pe::RoundEntropy(8), 8);
}

TEST(PeRead, ZeroTimeStampHasNoBuildDateButEveryOtherFact) {
  TestPe::Image img = SampleDll();
  img.timeStamp = 0;
  auto r = ReadBytes(img.Build());
  ASSERT_TRUE(r);
  EXPECT_EQ(Pe::BuildDate(r->timeStamp), std::nullopt);
  EXPECT_EQ(r->entrySection, ".text");
  EXPECT_EQ(r->imports.size(), 2u);
}

}  // namespace
