// The Toolkit over GTK: GBK texts in and out of the controls with their line
// ends kept, marked lines set in one step, captions, width, progress
// clamping, the line over the bar as a screen reader hears it, the dialogs,
// the clipboard as another program reads it, and the opener.
#include "ui/window/gtk_toolkit.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lookup/charset.h"
#include "tests/window/window_test_support.h"

namespace morvellin {
namespace {

namespace wt = morvellin::testing;
using wt::LineMark;
using wt::LineMarks;
using namespace std::chrono_literals;

// GBK for a UTF-8 literal.
Text Gbk(const std::string& utf8) { return Utf8ToGbk(utf8); }

// Each test gets a fresh browser, a main window built on it, and the toolkit over that window;
// tests act through the toolkit and check the GTK widgets directly, or the reverse. Members are
// destroyed in reverse order, so the toolkit goes before the window and the window before the
// browser it was given.
class GtkToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the window is built from options.window; each address the window hands its opener
    // lands in `opened`, which the opener test reads.
    options.window.open_address = [this](const std::string& address) {
      opened.push_back(address);
    };
    // Order matters: the window takes the browser and the toolkit takes the window, so each must
    // exist before the next is built.
    browser = std::make_unique<LoginBrowser>(options.browser);
    window = std::make_unique<MainWindow>(*browser, options.window);
    toolkit = std::make_unique<GtkToolkit>(*window);
  }

  // Runs `act` once `dialog_type` has come up (polled), then waits for the
  // call that shows the dialog to return.
  template <typename Dialog>
  void WhenShown(std::function<void(Dialog&)> act) {
    // The check runs from the main loop every 50 ms, so WhenShown must be called before the
    // blocking call that shows the dialog; that call's own loop fires the timer. Returning false
    // removes the timer after `act` has run once, true keeps polling. `act` is copied into the
    // timer because it fires after WhenShown has returned; whatever it captures by reference must
    // live until the showing call returns.
    Glib::signal_timeout().connect(
        [act] {
          for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            // Only a toplevel of the asked type that is already mapped counts, so a dialog still
            // being built is left for the next tick.
            if (auto* dialog = dynamic_cast<Dialog*>(shown); dialog && dialog->get_mapped()) {
              act(*dialog);
              return false;
            }
          }
          return true;
        },
        50);
  }

  // QuietProgramOptions is the starting point; SetUp adds the opener before anything is built from
  // these options.
  ProgramOptions options = wt::QuietProgramOptions();
  std::vector<std::string> opened;
  std::unique_ptr<LoginBrowser> browser;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<GtkToolkit> toolkit;
};

TEST_F(GtkToolkitTest, EditBoxesGiveBackExactlyWhatTheyWereGiven) {
  // The empty text, plain ASCII, GBK bytes, CRLF, bare LF, blank CRLF lines and a lone CR must
  // each come back byte for byte from every box.
  const std::vector<Text> texts = {
      "",
      "tb_01 a/b",
      Gbk("甲店铺 2208876543"),
      "a\r\nb\r\n",
      "a\nb\n",  // LF alone stays LF: one line to the batch's split
      Gbk("甲\r\n\r\n乙"),
      "x\ry",
  };
  for (Control box : {Control::编辑框1, Control::编辑框2, Control::编辑框3, Control::编辑框4}) {
    for (const Text& text : texts) {
      // The trace shows the text as UTF-8 so a failure is readable.
      SCOPED_TRACE(std::string(ControlName(box)) + ": " + GbkToUtf8(text));
      toolkit->SetText(box, text);
      EXPECT_EQ(toolkit->GetText(box), text);
    }
  }
  // The widgets themselves hold UTF-8: the GBK bytes arrive converted, with CRLF left as it is, in
  // the multi-line box and in the single-line one.
  toolkit->SetText(Control::编辑框3, Gbk("甲\r\n"));
  EXPECT_EQ(window->编辑框3.view.get_buffer()->get_text(), "甲\r\n");
  toolkit->SetText(Control::编辑框1, Gbk("乙"));
  EXPECT_EQ(window->编辑框1.get_text(), "乙");
}

TEST_F(GtkToolkitTest, TypedLinesAreJoinedByCrLf) {
  // Key events only reach a shown, focused view, and they are handled through the main loop, hence
  // the wait on the result.
  ASSERT_TRUE(wt::ShowAndWait(*window));
  toolkit->SetText(Control::编辑框3, "ab");
  Glib::RefPtr<Gtk::TextBuffer> buffer = window->编辑框3.view.get_buffer();
  buffer->place_cursor(buffer->end());
  window->编辑框3.view.grab_focus();
  wt::SendKey(*window, GDK_KEY_Return);
  wt::SendKey(*window, GDK_KEY_c);
  EXPECT_TRUE(wt::WaitUntil([&] { return toolkit->GetText(Control::编辑框3) == "ab\r\nc"; }));
}

TEST_F(GtkToolkitTest, AppendGoesAfterTheLastCharacterWhateverTheCaret) {
  toolkit->SetText(Control::编辑框4, Gbk("甲 1\r\n"));
  Glib::RefPtr<Gtk::TextBuffer> buffer = window->编辑框4.view.get_buffer();
  // A selection covering everything must neither be replaced nor survive: the new text goes after
  // the old, the selection is gone and the caret sits at the end.
  buffer->select_range(buffer->begin(), buffer->end());
  toolkit->AppendText(Control::编辑框4, "b 2\r\n");
  EXPECT_EQ(toolkit->GetText(Control::编辑框4), Gbk("甲 1\r\nb 2\r\n"));
  EXPECT_FALSE(buffer->get_has_selection());
  EXPECT_TRUE(buffer->get_insert()->get_iter().is_end());

  // The view follows the caret down.
  ASSERT_TRUE(wt::ShowAndWait(*window));
  // A hundred lines overflow the box so the view has somewhere to scroll.
  for (int i = 0; i < 100; ++i) toolkit->AppendText(Control::编辑框4, "line\r\n");
  Glib::RefPtr<Gtk::Adjustment> scroll = window->编辑框4.get_vadjustment();
  EXPECT_TRUE(wt::WaitUntil([&] {
    // Scrolled to the bottom means moved at all and the visible page reaching the end, within one
    // unit.
    return scroll->get_value() > 0 &&
           scroll->get_value() + scroll->get_page_size() >= scroll->get_upper() - 1;
  }));

  toolkit->SetText(Control::编辑框1, "ab");
  // The single-line box too: with the caret at the start, "ab" plus "c" still gives "abc".
  window->编辑框1.set_position(0);
  toolkit->AppendText(Control::编辑框1, "c");
  EXPECT_EQ(toolkit->GetText(Control::编辑框1), "abc");
}

// The box filled in one step holds what emptying it and appending its lines
// one by one gives: the text, each line's colour and tooltip, the caret at
// the end, the view scrolled down, and no mark of what the box held before.
TEST_F(GtkToolkitTest, SetMarkedTextEqualsAppendingLineByLine) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  struct Line {
    std::string text;  // UTF-8
    std::string note;  // empty: not marked
  };
  // Four boxes: a mix of marked and plain lines, none marked, a last line with no line end, and
  // none at all.
  const std::vector<std::vector<Line>> boxes = {
      {{"甲 1\r\n", "查询失败：HTTP status 503"},
       {"b 2\r\n", ""},
       {"c \r\n", "需要登录"},
       {"d \r\n", "需要登录"},
       {"e 5\r\n", ""},
       {"?x \r\n", "未查询：含有GBK无法表示的字符"}},
      {{"a 1\r\n", ""}, {"b 2\r\n", ""}},
      {{"a \r\n", "需要安全验证"}, {"no line end", "查询失败：x"}},
      {},
  };
  MultiLineBox& box = window->编辑框4;
  Glib::RefPtr<Gtk::TextBuffer> buffer = box.view.get_buffer();
  for (const std::vector<Line>& lines : boxes) {
    Text text;
    std::vector<MarkedLine> marks;
    // A marked line is put in and cleared first, so a mark that outlived SetText would show in
    // what follows.
    toolkit->SetText(Control::编辑框4, Text());
    toolkit->AppendMarkedText(Control::编辑框4, "before\r\n", Gbk("旧的"));
    toolkit->SetText(Control::编辑框4, Text());
    for (size_t k = 0; k < lines.size(); ++k) {
      text += Gbk(lines[k].text);
      if (lines[k].note.empty()) {
        toolkit->AppendText(Control::编辑框4, Gbk(lines[k].text));
      } else {
        toolkit->AppendMarkedText(Control::编辑框4, Gbk(lines[k].text), Gbk(lines[k].note));
        // Each mark names its line by index from zero, the form SetMarkedText takes.
        marks.push_back({k, Gbk(lines[k].note)});
      }
    }
    wt::RunFor(100ms);
    const Text appended_text = toolkit->GetText(Control::编辑框4);
    const std::vector<LineMark> appended_marks = LineMarks(box);
    for (const MarkedLine& mark : marks) {
      ASSERT_LT(mark.line, appended_marks.size());
      // Each marked line must show its note and the marked flag before the two ways are compared.
      EXPECT_EQ(appended_marks[mark.line], (LineMark{GbkToUtf8(mark.note), true}));
    }

    // A stale marked line right before SetMarkedText: it must wipe that line's text and its mark
    // as well.
    toolkit->AppendMarkedText(Control::编辑框4, "before\r\n", Gbk("旧的"));
    toolkit->SetMarkedText(Control::编辑框4, text, marks);
    wt::RunFor(100ms);
    EXPECT_EQ(toolkit->GetText(Control::编辑框4), appended_text);
    EXPECT_EQ(appended_text, text);
    EXPECT_EQ(LineMarks(box), appended_marks) << GbkToUtf8(text);
    EXPECT_TRUE(buffer->get_insert()->get_iter().is_end());
  }

  // A long box is scrolled to its end, as appending scrolls it.
  Text text;
  std::vector<MarkedLine> marks;
  for (size_t k = 0; k < 300; ++k) {
    text += "line " + std::to_string(k) + "\r\n";
    if (k % 7 == 0) marks.push_back({k, Gbk("需要登录")});
  }
  toolkit->SetMarkedText(Control::编辑框4, text, marks);
  EXPECT_EQ(toolkit->GetText(Control::编辑框4), text);
  Glib::RefPtr<Gtk::Adjustment> scroll = box.get_vadjustment();
  EXPECT_TRUE(wt::WaitUntil([&] {
    return scroll->get_value() > 0 &&
           scroll->get_value() + scroll->get_page_size() >= scroll->get_upper() - 1;
  }));
}

// Marks go with their lines through the user's edits and the toolkit's:
// each line shows the note of the marked line whose text it still holds,
// and a line whose text went shows none.
TEST_F(GtkToolkitTest, MarksFollowTheirLinesThroughEdits) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  MultiLineBox& box = window->编辑框4;
  Glib::RefPtr<Gtk::TextBuffer> buffer = box.view.get_buffer();
  // `at(line, offset)` counts lines from zero; the buffer ends a line at the CRLF as a whole, so
  // offset 0 of the next line is just past the LF.
  auto at = [&](int line, int offset) { return buffer->get_iter_at_line_offset(line, offset); };
  // As the view does for the user's typing, deleting and pasting.
  auto erase = [&](Gtk::TextIter from, Gtk::TextIter to) {
    // A user action around an interactive edit raises the same buffer signals the view raises for
    // the user's own typing and deleting.
    buffer->begin_user_action();
    buffer->erase_interactive(from, to, true);
    buffer->end_user_action();
  };
  auto type = [&](Gtk::TextIter where, const std::string& text) {
    buffer->begin_user_action();
    buffer->insert_interactive(where, text, true);
    buffer->end_user_action();
  };
  const std::string x = "查询失败：x";
  const std::string login = "需要登录";
  const std::string check = "需要安全验证";
  const struct {
    const char* name;
    std::function<void()> edit;
    std::vector<std::string> notes;  // one a line; empty: neither red nor noted
  } cases[] = {
      {"untouched", [] {}, {"", x, "", login, check, "", ""}},
      {"a marked line deleted whole", [&] { erase(at(1, 0), at(2, 0)); },
       {"", "", login, check, "", ""}},
      {"two marked lines deleted whole", [&] { erase(at(3, 0), at(5, 0)); },
       {"", x, "", "", ""}},
      {"from inside a line to past a marked one", [&] { erase(at(0, 2), at(2, 0)); },
       {"", login, check, "", ""}},
      {"a marked line joined to the unmarked one above", [&] { erase(at(0, 3), at(1, 0)); },
       {"", "", login, check, "", ""}},
      {"two marked lines joined: the first note", [&] { erase(at(3, 2), at(4, 0)); },
       {"", x, "", login, "", ""}},
      {"everything from inside a marked line on", [&] { erase(at(3, 1), buffer->end()); },
       {"", x, "", login}},
      {"everything", [&] { erase(buffer->begin(), buffer->end()); }, {""}},
      {"lines typed above a mark", [&] { type(at(1, 0), "new\r\nnew\r\n"); },
       {"", "", "", x, "", login, check, "", ""}},
      {"a line end typed inside a marked line", [&] { type(at(3, 1), "\r\n"); },
       {"", x, "", login, login, check, "", ""}},
      {"text typed into a marked line", [&] { type(at(1, 1), "zz"); },
       {"", x, "", login, check, "", ""}},
      {"a marked line replaced by an unmarked one",
       [&] { toolkit->ReplaceLine(Control::编辑框4, 1, "b 2\r\n", ""); },
       {"", "", "", login, check, "", ""}},
      {"an unmarked line replaced by a marked one",
       [&] { toolkit->ReplaceLine(Control::编辑框4, 5, "f \r\n", Gbk(x)); },
       {"", x, "", login, check, x, ""}},
      {"a marked line replaced by another", [&] {
         toolkit->ReplaceLine(Control::编辑框4, 4, "e \r\n", Gbk(login));
       },
       {"", x, "", login, login, "", ""}},
      {"a line deleted, then one appended", [&] {
         erase(at(3, 0), at(4, 0));
         toolkit->AppendMarkedText(Control::编辑框4, "g \r\n", Gbk(check));
       },
       {"", x, "", check, "", check, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit->SetMarkedText(Control::编辑框4, Gbk("a 1\r\nb \r\nc 3\r\nd \r\ne \r\nf 6\r\n"),
                           {{1, Gbk(x)}, {3, Gbk(login)}, {4, Gbk(check)}});
    c.edit();
    // Lets queued handlers run before the marks are read.
    wt::RunFor(50ms);
    std::vector<LineMark> expected;
    // A line counts as marked exactly when its expected note is non-empty.
    for (const std::string& note : c.notes) expected.push_back({note, !note.empty()});
    EXPECT_EQ(LineMarks(box), expected) << GbkToUtf8(toolkit->GetText(Control::编辑框4));
  }
}

// 继续 and 重新开始 are told apart from a box closed otherwise, which leaves
// the choice for later.
TEST_F(GtkToolkitTest, ResumeQuestionHasThreeAnswers) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  const struct {
    const char* name;
    std::function<void(Gtk::MessageDialog&)> act;
    ResumeAnswer answer;
  } cases[] = {
      {"继续",
       [](Gtk::MessageDialog& dialog) { dialog.get_widget_for_response(Gtk::RESPONSE_YES)->activate(); },
       ResumeAnswer::kContinue},
      {"重新开始",
       [](Gtk::MessageDialog& dialog) { dialog.get_widget_for_response(Gtk::RESPONSE_NO)->activate(); },
       ResumeAnswer::kRestart},
      {"Esc", [](Gtk::MessageDialog& dialog) { wt::SendKey(dialog, GDK_KEY_Escape); },
       ResumeAnswer::kLater},
      {"close box",
       [](Gtk::MessageDialog& dialog) {
         // The title bar's close box reaches a dialog as a delete event; one is built and queued
         // for the dialog's GDK window.
         GdkEvent* event = gdk_event_new(GDK_DELETE);
         // The window is referenced because gdk_event_free drops the event's reference to it;
         // gdk_event_put queues a copy, so the event can be freed at once.
         event->any.window = GDK_WINDOW(g_object_ref(dialog.get_window()->gobj()));
         event->any.send_event = TRUE;
         gdk_event_put(event);
         gdk_event_free(event);
       },
       ResumeAnswer::kLater},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    // Registered before asking, since AskContinueOrRestart does not return until the dialog is
    // answered; the dialog's text is recorded to compare afterwards.
    WhenShown<Gtk::MessageDialog>([&](Gtk::MessageDialog& dialog) {
      text = dialog.property_text().get_value();
      c.act(dialog);
    });
    // Esc and the close box both give kLater, distinct from either button's answer.
    EXPECT_EQ(toolkit->AskContinueOrRestart(Gbk("还有 3 个，是否继续？")), c.answer);
    EXPECT_EQ(text, "还有 3 个，是否继续？");
  }
}

TEST_F(GtkToolkitTest, CaptionsCrossInGbk) {
  const Text count = "3";
  // A count in ASCII is valid GBK and shows unchanged.
  toolkit->SetCaption(Control::标签5, count);
  EXPECT_EQ(window->标签5.get_text(), "3");

  EXPECT_EQ(window->CaptionLabel(Control::标签11)->get_text(), "进入官网了解更多软件");
  EXPECT_EQ(window->CaptionLabel(Control::按钮3)->get_text(), "单号查ID");
  toolkit->SetCaption(Control::按钮3, Gbk("查询中"));
  EXPECT_EQ(window->CaptionLabel(Control::按钮3)->get_text(), "查询中");
  // A button's caption is the label that is the button's own child, so setting it relabels the
  // button itself.
  EXPECT_EQ(window->CaptionLabel(Control::按钮3), window->按钮3.get_child());

  EXPECT_EQ(toolkit->GetWindowCaption(), "Morvellin");
  const Text caption = Gbk("MorvellinV1.1-本软件供至尊VIP内部使用！");
  toolkit->SetWindowCaption(caption);
  EXPECT_EQ(window->get_title(), "MorvellinV1.1-本软件供至尊VIP内部使用！");
  // The window caption round-trips: UTF-8 in the title bar, the same GBK bytes back.
  EXPECT_EQ(toolkit->GetWindowCaption(), caption);
}

TEST_F(GtkToolkitTest, WindowWidthKeepsTheOtherEdges) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  // Position and height are read before and after; only the width may change, and the height is
  // expected to be 537.
  const wt::Frame start = wt::WindowFrame(*window);
  toolkit->SetWindowWidth(965);
  ASSERT_TRUE(wt::WaitForWidth(*window, 965));
  const wt::Frame wide = wt::WindowFrame(*window);
  EXPECT_EQ(wide.x, start.x);
  EXPECT_EQ(wide.y, start.y);
  EXPECT_EQ(wide.height, 537);
}

TEST_F(GtkToolkitTest, ProgressIsClampedAndShownWithinItsRange) {
  struct Step {
    int maximum, position;
    double shown;
  };
  // Worked cases: a zero or negative maximum shows an empty bar; a negative position shows 0; a
  // position above the maximum shows a full bar; a maximum above 32767 counts as 32767, so 16000
  // of 40000 shows 16000/32767.
  const Step steps[] = {
      {100, 0, 0.0},     {100, 50, 0.5},        {3, 1, 1.0 / 3},      {3, 3, 1.0},
      {3, 5, 1.0},       {0, 0, 0.0},           {0, 7, 0.0},          {10, -4, 0.0},
      {-5, 3, 0.0},      {40000, 32767, 1.0},   {40000, 16000, 16000.0 / 32767},
      {32767, 40000, 1.0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.maximum) + " " + std::to_string(step.position));
    toolkit->SetProgressMaximum(step.maximum);
    toolkit->SetProgressPosition(step.position);
    EXPECT_DOUBLE_EQ(window->进度条1.get_fraction(), step.shown);
  }
  // A smaller maximum shows the kept position clamped, and a larger one
  // shows it again.
  toolkit->SetProgressMaximum(10);
  toolkit->SetProgressPosition(8);
  toolkit->SetProgressMaximum(4);
  EXPECT_DOUBLE_EQ(window->进度条1.get_fraction(), 1.0);
  toolkit->SetProgressMaximum(16);
  EXPECT_DOUBLE_EQ(window->进度条1.get_fraction(), 0.5);
}

// The line drawn over the bar reaches a screen reader as the bar's name, as
// a button's caption is the button's; cleared with the line.
TEST_F(GtkToolkitTest, ProgressTextIsTheBarsAccessibleName) {
  // The button's name comes from its caption, the pattern the bar must follow.
  EXPECT_EQ(wt::AccessibleName(window->按钮3), "单号查ID");
  for (const std::string text : {"完成：找到 3，未找到 2，失败 1，未查询 0",
                                 "无法保存查询进度，本次照常查询", ""}) {
    SCOPED_TRACE(text);
    toolkit->SetProgressText(Gbk(text));
    // The text is drawn only when there is some; the empty string hides it and clears the name.
    EXPECT_EQ(window->进度条1.get_show_text(), !text.empty());
    EXPECT_EQ(window->进度条1.get_text(), text);
    EXPECT_EQ(wt::AccessibleName(window->进度条1), text);
  }
}

TEST_F(GtkToolkitTest, MessageBoxHasOneOkAndNoIcon) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  bool checked = false;
  // Checked inside the running dialog; MESSAGE_OTHER is the message type without an icon.
  WhenShown<Gtk::MessageDialog>([&](Gtk::MessageDialog& dialog) {
    EXPECT_EQ(dialog.get_title(), "复制完成！");
    EXPECT_EQ(dialog.property_text().get_value(), "复制成功！请粘贴到您新建的TXT文本里！");
    EXPECT_EQ(dialog.property_message_type().get_value(), Gtk::MESSAGE_OTHER);
    EXPECT_TRUE(dialog.get_modal());
    std::vector<Gtk::Widget*> buttons = dialog.get_action_area()->get_children();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(dynamic_cast<Gtk::Button*>(buttons[0])->get_label(), "确定");
    checked = true;
    // Answering ends the dialog's modal run and lets ShowMessageBox return, after which `checked`
    // proves the checks ran.
    dialog.response(Gtk::RESPONSE_OK);
  });
  // The message text comes first, then the title.
  toolkit->ShowMessageBox(Gbk("复制成功！请粘贴到您新建的TXT文本里！"), Gbk("复制完成！"));
  EXPECT_TRUE(checked);
}

TEST_F(GtkToolkitTest, OpenDialogKeepsTheConfirmedFile) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  // A folder and file name with CJK characters and a space.
  const std::string folder = wt::NewScratchSubfolder("名单");
  const std::string file = folder + "/旺旺 名单.txt";
  std::ofstream(file) << "a\r\n";

  // Cancel before any file was confirmed: false, and the name stays empty.
  WhenShown<Gtk::FileChooserDialog>([](Gtk::FileChooserDialog& dialog) {
    EXPECT_EQ(dialog.get_action(), Gtk::FILE_CHOOSER_ACTION_OPEN);
    // Exactly one filter, and it is the selected one, named for .txt files.
    ASSERT_EQ(dialog.list_filters().size(), 1u);
    ASSERT_TRUE(dialog.get_filter());
    EXPECT_EQ(dialog.get_filter()->get_name(), "文本（*.txt）");
    dialog.response(Gtk::RESPONSE_CANCEL);
  });
  EXPECT_FALSE(toolkit->ShowOpenDialog());
  EXPECT_EQ(toolkit->DialogFileName(), "");

  // Choosing a file gives its full path, in GBK.
  WhenShown<Gtk::FileChooserDialog>([file](Gtk::FileChooserDialog& dialog) {
    dialog.set_filename(file);
    // Accepts only after the chooser reports the chosen file as its own.
    wt::WaitUntil([&] { return dialog.get_filename() == file; });
    dialog.response(Gtk::RESPONSE_ACCEPT);
  });
  EXPECT_TRUE(toolkit->ShowOpenDialog());
  // The full path comes back converted to GBK.
  EXPECT_EQ(toolkit->DialogFileName(), Gbk(file));

  // The next dialog starts at that file; cancelling keeps it.
  std::string offered;
  WhenShown<Gtk::FileChooserDialog>([&](Gtk::FileChooserDialog& dialog) {
    // The next dialog must open on the previously confirmed file; a cancel leaves DialogFileName
    // unchanged.
    wt::WaitUntil([&] { return dialog.get_filename() == file; });
    offered = dialog.get_filename();
    dialog.response(Gtk::RESPONSE_CANCEL);
  });
  EXPECT_FALSE(toolkit->ShowOpenDialog());
  EXPECT_EQ(offered, file);
  EXPECT_EQ(toolkit->DialogFileName(), Gbk(file));
}

// What another program reads from the clipboard while we run.
std::string ReadClipboardElsewhere() {
  GError* error = nullptr;
  // xclip prints the CLIPBOARD selection on its stdout; running it as a separate process makes the
  // text cross over as it would for any other program.
  GSubprocess* reader =
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "xclip", "-o", "-selection",
                       "clipboard", nullptr);
  // If xclip cannot be started, the failure is recorded with its message and the reading is empty.
  if (!reader) {
    ADD_FAILURE() << "xclip: " << error->message;
    g_error_free(error);
    return {};
  }
  struct Output {
    bool done = false;
    std::string text;
  } output;
  // Read asynchronously because a blocking read would stop the main loop that has to answer
  // xclip's request.
  g_subprocess_communicate_utf8_async(
      reader, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Output*>(data);
        gchar* text = nullptr;
        // The text is kept only on success with output; `done` is set either way so the wait ends.
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr,
                                                 nullptr) &&
            text) {
          out->text = text;
        }
        g_free(text);
        out->done = true;
      },
      &output);
  // Our process serves the selection from its main loop meanwhile.
  EXPECT_TRUE(wt::WaitUntil([&] { return output.done; }, 10s));
  g_object_unref(reader);
  return output.text;
}

TEST_F(GtkToolkitTest, ClipboardTextCanBeReadByAnotherProgram) {
  ASSERT_TRUE(wt::ShowAndWait(*window));
  // GBK with CRLF goes in; the other program gets UTF-8 with the CRLF kept.
  EXPECT_TRUE(toolkit->SetClipboardText(Gbk("甲店铺 2208876543\r\nb 1\r\n")));
  EXPECT_EQ(ReadClipboardElsewhere(), "甲店铺 2208876543\r\nb 1\r\n");
  // Setting empty text also succeeds and reads back empty.
  EXPECT_TRUE(toolkit->SetClipboardText(""));
  EXPECT_EQ(ReadClipboardElsewhere(), "");
}

TEST_F(GtkToolkitTest, OpenAddressHandsUtf8ToTheOpener) {
  // The address reaches the opener set up in SetUp unchanged and exactly once.
  toolkit->OpenAddress("http://www.velkor.example");
  EXPECT_EQ(opened, std::vector<std::string>{"http://www.velkor.example"});
}

}  // namespace
}  // namespace morvellin
