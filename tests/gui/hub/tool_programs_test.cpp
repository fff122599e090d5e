// The shipped tool programs: their working procedures, loaded as the hub loads them.
#include <cstdlib>

#include "hub_fixture.hpp"
#include "scratch_folder.hpp"
#include "tk/interp.hpp"

using test_support::ScratchFolder;

namespace {

// Loads one tool program into an interpreter of its own and calls its procedures directly. load
// has to come first, since it sets the namespace that call puts before every name.
class ToolProgram : public ::testing::Test {
 protected:
  tk::Interp interp;
  ScratchFolder dir{"hub-test"};
  std::string ns;

  void load(const std::string& file) {
    ns = "::_tool_" + file;
    // The inner `list` quotes the path as one word, so spaces in it survive the evaluation. The
    // explicit encoding keeps the Chinese texts intact whatever the system's encoding is.
    interp.call({"namespace", "eval", ns,
                 interp.call({"list", "source", "-encoding", "utf-8", std::string(TOOLS_DIR) + "/" + file})});
  }
  // Calls the tool's procedure `name` with `args`.
  std::string call(const std::string& name, std::vector<tk::Arg> args = {}) {
    // The qualified name becomes the first word of the command; `args` is a copy, so the caller's
    // list stays as it was.
    args.insert(args.begin(), tk::Arg(ns + "::" + name));
    return interp.call(args);
  }
};

// A valid PDF of `pages` empty A4 pages, with a correct cross-reference table.
std::string minimal_pdf(int pages) {
  // An object's number is its index plus one: 1 is the catalog, 2 the page tree, and the pages
  // follow from 3. The references written below rely on this order.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Two pages give "3 0 R 4 0 R ".
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the table needs the byte at which "N 0 obj"
    // begins. The first offset is 9, the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // Entry 0 is the head of the free list and belongs to no object, hence the count of one more
  // than the objects: one page has three objects and four entries.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    // An entry is exactly 20 bytes, as the format demands: 10 digits, a space, 5 digits, a space,
    // the letter, a space and the newline. The last byte is for the terminating zero.
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

TEST_F(ToolProgram, BidExtractFindsKeyFactsAndWritesSpreadsheetCsv) {
  load("bid_extract.tcl");
  // The page mixes full-width and ASCII colons, and wide gaps such as pdftotext leaves. Two labels
  // differ from the keys they are stored under: 采购人名称 gives 采购人, and 最高限价 gives 预算金额.
  std::string page =
      "          某某市公共资源交易中心\n"
      "项目名称：城区道路改造工程（一期）          第 1 页\n"
      "项目编号: ZB-2026-017\n"
      "采购人名称：某某市住房和城乡建设局\n"
      "最高限价：人民币 1,280,000.00 元\n"
      "投标截止时间：2026年3月1日 09:30\n"
      "联系电话：0571-8888 6666\n";
  std::string facts = call("extract_facts", {page});
  // The value ends at the wide gap, so the page number on the same line is not taken into the
  // name.
  EXPECT_EQ(interp.call({"dict", "get", facts, "项目名称"}), "城区道路改造工程（一期）");
  EXPECT_EQ(interp.call({"dict", "get", facts, "项目编号"}), "ZB-2026-017");
  EXPECT_EQ(interp.call({"dict", "get", facts, "采购人"}), "某某市住房和城乡建设局");
  EXPECT_EQ(interp.call({"dict", "get", facts, "预算金额"}), "人民币 1,280,000.00 元");
  EXPECT_EQ(interp.call({"dict", "get", facts, "投标截止时间"}), "2026年3月1日 09:30");
  EXPECT_EQ(interp.call({"dict", "get", facts, "联系电话"}), "0571-8888 6666");
  // A fact that is not on the page has no key at all, rather than an empty value.
  EXPECT_EQ(interp.call({"dict", "exists", facts, "开标时间"}), "0");
  EXPECT_EQ(call("extract_facts", {"没有任何要点的文字"}), "");

  std::string csv = call("facts_to_csv", {"项目名称 {A, \"B\"} 预算金额 {1\n2}"});
  // The byte order mark lets spreadsheet programs recognise UTF-8. Values with a comma, quote or
  // line break are quoted, and inner quotes doubled; rows end in CRLF while the break inside a
  // value stays a plain newline.
  EXPECT_EQ(csv, "\xEF\xBB\xBF字段,内容\r\n项目名称,\"A, \"\"B\"\"\"\r\n预算金额,\"1\n2\"\r\n");
}

TEST_F(ToolProgram, BidExtractReadsAPdfThroughPdftotext) {
  load("bid_extract.tcl");
  std::filesystem::path pdf = dir.write("blank.pdf", minimal_pdf(1));
  // A blank page has no text and so no facts. What counts is that pdf_text accepts the file, since
  // a failure would throw as it does for the missing one.
  EXPECT_EQ(call("extract_facts", {call("pdf_text", {pdf.string()})}), "");
  EXPECT_THROW(call("pdf_text", {(dir / "missing.pdf").string()}), tk::Error);
}

TEST_F(ToolProgram, DocBuilderFillsPlaceholdersLiterally) {
  load("doc_builder.tcl");
  // Each name is listed once, in order of first appearance and without its surrounding spaces;
  // empty and single braces are no placeholders.
  EXPECT_EQ(call("placeholders", {"{{甲方}}与{{ 乙方 }}，{{甲方}}；{{}} {单}"}), "甲方 乙方");
  struct Case {
    std::string text, values, expected;
  } cases[] = {
      {"致{{甲方}}：", "甲方 某公司", "致某公司："},
      {"{{ 金额 }}元", "金额 {[exit 3] $env(HOME) &}", "[exit 3] $env(HOME) &元"},
      {"{{未知}}保留", "甲方 x", "{{未知}}保留"},
      {"🏗 {{a}}{{b}} end", "a 1 b 2", "🏗 12 end"},
  };
  // The second case holds text that Tcl would run or substitute, and an & that regsub treats
  // specially; all of it has to arrive unchanged. An unknown name keeps its placeholder, and the
  // last case has two adjacent ones after an emoji.
  for (const Case& c : cases) EXPECT_EQ(call("fill_template", {c.text, c.values}), c.expected) << c.text;
}

TEST_F(ToolProgram, FormFillerKeepsCompanyDataAndReportsUnfilledFields) {
  load("form_filler.tcl");
  std::filesystem::path file = dir / "company.txt";
  // The address holds a newline, a tab and a backslash, which a line-based text file can only keep
  // by escaping them.
  std::string data = interp.call({"dict", "create", "公司名称", "某建设有限公司", "注册地址",
                                  "一行\n二行\t制表 \\ 反斜杠", "联系电话", ""});
  call("save_company", {file.string(), data});
  EXPECT_EQ(call("load_company", {file.string()}), data);
  // No temporary file may be left beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  EXPECT_EQ(call("load_company", {(dir / "none.txt").string()}), "");
  std::string result = call("fill_form", {"投标人：{{公司名称}} 电话：{{联系电话}} {{传真}}", data});
  // An empty value counts as unfilled: the phone number's placeholder stays, like that of the
  // unknown 传真, and both are reported.
  EXPECT_EQ(interp.call({"lindex", result, 0}), "投标人：某建设有限公司 电话：{{联系电话}} {{传真}}");
  EXPECT_EQ(interp.call({"lindex", result, 1}), "联系电话 传真");
}

TEST_F(ToolProgram, PdfPagesExtractsRangesAndMergesWithQpdf) {
  load("pdf_pages.tcl");
  for (const char* ok : {"1", "1-3", "1-3, 5,8-z", " 2 - 4 "})
    EXPECT_EQ(call("valid_ranges", {ok}), "1") << ok;
  // The refused texts include shell syntax and an option-like word, neither of which may pass as a
  // page range.
  for (const char* bad : {"", "1-", "a-b", "1;rm -rf /", "1,,2", "--pages"})
    EXPECT_EQ(call("valid_ranges", {bad}), "0") << bad;

  std::filesystem::path in = dir.write("三页.pdf", minimal_pdf(3));
  std::filesystem::path part = dir / "part.pdf", merged = dir / "merged.pdf";
  call("extract_pages", {in.string(), "2-3", part.string()});
  EXPECT_EQ(call("page_count", {part.string()}), "2");
  call("merge_pdfs", {interp.call({"list", in.string(), part.string()}), merged.string()});
  // Three pages of the input and two of the extract make five.
  EXPECT_EQ(call("page_count", {merged.string()}), "5");
  // Three refusals: a malformed range, a merge of a single file, and an input that does not exist.
  EXPECT_THROW(call("extract_pages", {in.string(), "1;2", part.string()}), tk::Error);
  EXPECT_THROW(call("merge_pdfs", {interp.call({"list", in.string()}), merged.string()}), tk::Error);
  EXPECT_THROW(call("extract_pages", {(dir / "none.pdf").string(), "1", part.string()}), tk::Error);
}

TEST_F(ToolProgram, ProjectTrackerValidatesDatesKeepsItsFileAndShowsWhatIsDue) {
  load("project_tracker.tcl");
  for (const char* bad : {"2026-02-30", "2026-2-3", "明天", "2026-13-01"})
    EXPECT_THROW(call("day_of", {bad}), tk::Error) << bad;
  // February 2026 has 28 days, so the 27th is two days before the 1st of March.
  EXPECT_EQ(call("days_left", {"2026-03-01", "2026-02-27"}), "2");
  std::string projects = "{2026-03-01 甲 x} {2026-03-09 乙 y} {2026-02-01 丙 z} {2026-03-08 丁 w}";
  // The limit is inclusive: the 8th is 7 days ahead and listed, the 9th is 8 days ahead and not. A
  // date already past is left out too.
  EXPECT_EQ(call("due_soon", {projects, "2026-03-01", 7}), "{2026-03-01 甲 x} {2026-03-08 丁 w}");

  // The file keeps lines it cannot read; the window adds in date order.
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // The folder and file have to exist before the App is created, so that it starts from these
  // lines.
  std::filesystem::create_directories(dir / "vorandel");
  dir.write("vorandel/projects.tsv", "2026-05-01\t后一个\t\n不是项目的一行\n");
  std::string app = interp.call({ns + "::App", "new", "."});
  interp.call({app, "add", "前一个 🏗", "2026-04-01", "备注\t有制表"});
  EXPECT_THROW(interp.call({app, "add", "坏日期", "2026-04-31", ""}), tk::Error);
  // The new project goes before the later one, the tab in its note has become a space because tabs
  // separate the columns, and the unreadable line is kept at the end. The refused date left
  // nothing in the file.
  EXPECT_EQ(dir.read("vorandel/projects.tsv"),
            "2026-04-01\t前一个 🏗\t备注 有制表\n2026-05-01\t后一个\t\n不是项目的一行\n");
  // The environment belongs to the whole process, so the variable must not reach tests that run
  // later.
  unsetenv("XDG_DATA_HOME");
}
