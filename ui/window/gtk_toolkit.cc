#include "ui/window/gtk_toolkit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lookup/charset.h"

namespace morvellin {
namespace {

constexpr int kProgressLimit = 32767;

std::string FileNameToUtf8(const std::string& file_name) {
  gchar* utf8 = g_filename_to_utf8(file_name.c_str(), -1, nullptr, nullptr, nullptr);
  std::string result = utf8 ? utf8 : "";
  g_free(utf8);
  return result;
}

std::string FileNameFromUtf8(const std::string& utf8) {
  gchar* name = g_filename_from_utf8(utf8.c_str(), -1, nullptr, nullptr, nullptr);
  std::string result = name ? name : "";
  g_free(name);
  return result;
}

}  // namespace

GtkToolkit::GtkToolkit(MainWindow& window) : window_(window) { ShowProgress(); }

std::string GtkToolkit::Utf8Text(Control edit_box) {
  Gtk::Widget* widget = window_.ControlWidget(edit_box);
  if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) return entry->get_text().raw();
  if (auto* box = dynamic_cast<MultiLineBox*>(widget)) {
    return box->view.get_buffer()->get_text(true).raw();
  }
  return {};
}

Text GtkToolkit::GetText(Control edit_box) { return Utf8ToGbk(Utf8Text(edit_box)); }

bool GtkToolkit::TextFitsGbk(Control edit_box) { return FitsGbk(Utf8Text(edit_box)); }

void GtkToolkit::SetText(Control edit_box, const Text& text) {
  Gtk::Widget* widget = window_.ControlWidget(edit_box);
  if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) entry->set_text(GbkToUtf8(text));
  if (auto* box = dynamic_cast<MultiLineBox*>(widget)) box->SetText(GbkToUtf8(text));
}

void GtkToolkit::AppendText(Control edit_box, const Text& text) {
  Gtk::Widget* widget = window_.ControlWidget(edit_box);
  const std::string utf8 = GbkToUtf8(text);
  if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) {
    int end = entry->get_text_length();
    entry->set_position(end);
    entry->insert_text(utf8, -1, end);
    entry->set_position(-1);
  }
  if (auto* box = dynamic_cast<MultiLineBox*>(widget)) {
    Glib::RefPtr<Gtk::TextBuffer> buffer = box->view.get_buffer();
    buffer->place_cursor(buffer->end());
    buffer->insert_at_cursor(utf8);
    box->ScrollToCaret();
  }
}

void GtkToolkit::AppendMarkedText(Control edit_box, const Text& text, const Text& note) {
  auto* box = dynamic_cast<MultiLineBox*>(window_.ControlWidget(edit_box));
  if (!box) return AppendText(edit_box, text);
  Glib::RefPtr<Gtk::TextBuffer> buffer = box->view.get_buffer();
  buffer->place_cursor(buffer->end());
  box->InsertMarkedAtCaret(GbkToUtf8(text), GbkToUtf8(note));
  box->ScrollToCaret();
}

bool GtkToolkit::ReplaceLine(Control edit_box, size_t line, const Text& text, const Text& note) {
  auto* box = dynamic_cast<MultiLineBox*>(window_.ControlWidget(edit_box));
  if (!box) return false;
  // Lines here end with CR LF alone, as the toolkit's texts do; a text
  // view's own lines also break at a lone CR or LF.
  Glib::RefPtr<Gtk::TextBuffer> buffer = box->view.get_buffer();
  const std::string all = buffer->get_text(true).raw();
  size_t start = 0;
  for (size_t k = 0; k < line && start != std::string::npos; ++k) {
    start = all.find("\r\n", start);
    if (start != std::string::npos) start += 2;
  }
  if (start == std::string::npos || start >= all.size()) return false;
  const size_t end = all.find("\r\n", start);
  const size_t stop = end == std::string::npos ? all.size() : end + 2;
  auto offset = [&all](size_t byte) {
    return static_cast<int>(g_utf8_pointer_to_offset(all.c_str(), all.c_str() + byte));
  };
  // The caret keeps its place among the characters around the line.
  Glib::RefPtr<Gtk::TextMark> caret = buffer->create_mark(buffer->get_insert()->get_iter());
  Gtk::TextIter at = buffer->erase(buffer->get_iter_at_offset(offset(start)),
                                   buffer->get_iter_at_offset(offset(stop)));
  buffer->place_cursor(at);
  if (note.empty()) {
    buffer->insert_at_cursor(GbkToUtf8(text));
  } else {
    box->InsertMarkedAtCaret(GbkToUtf8(text), GbkToUtf8(note));
  }
  buffer->place_cursor(caret->get_iter());
  buffer->delete_mark(caret);
  return true;
}

void GtkToolkit::SetMarkedText(Control edit_box, const Text& text,
                               const std::vector<MarkedLine>& marks) {
  auto* box = dynamic_cast<MultiLineBox*>(window_.ControlWidget(edit_box));
  if (!box) return SetText(edit_box, text);
  // One conversion and one pass over the lines; the box puts the text in
  // with one insert and then marks the lines.
  const std::string utf8 = GbkToUtf8(text);
  std::vector<MultiLineBox::MarkedStretch> stretches;
  stretches.reserve(marks.size());
  auto next_line = [&utf8](size_t at) {
    const size_t end = utf8.find("\r\n", at);
    return end == std::string::npos ? utf8.size() : end + 2;
  };
  size_t at = 0;  // where line `line` starts
  size_t line = 0;
  Text note;  // the last note converted: most marked lines share theirs
  std::string utf8_note;
  for (const MarkedLine& mark : marks) {
    for (; line < mark.line && at < utf8.size(); ++line) at = next_line(at);
    if (at >= utf8.size()) break;
    if (line != mark.line) continue;  // a line given twice or out of order
    if (mark.note != note || stretches.empty()) {
      note = mark.note;
      utf8_note = GbkToUtf8(note);
    }
    const size_t stop = next_line(at);
    stretches.push_back({at, stop, utf8_note});
    at = stop;
    ++line;
  }
  box->SetMarkedText(utf8, stretches);
  box->ScrollToCaret();
}

void GtkToolkit::SetCaption(Control label, const Text& caption) {
  if (Gtk::Label* holder = window_.CaptionLabel(label)) holder->set_text(GbkToUtf8(caption));
}

Text GtkToolkit::GetWindowCaption() { return Utf8ToGbk(window_.get_title().raw()); }

void GtkToolkit::SetWindowCaption(const Text& caption) { window_.set_title(GbkToUtf8(caption)); }

void GtkToolkit::SetWindowWidth(int width) { window_.SetOuterWidth(width); }

void GtkToolkit::SetProgressMaximum(int maximum) {
  progress_maximum_ = std::clamp(maximum, 0, kProgressLimit);
  ShowProgress();
}

void GtkToolkit::SetProgressPosition(int position) {
  progress_position_ = std::clamp(position, 0, kProgressLimit);
  ShowProgress();
}

void GtkToolkit::ShowProgress() {
  const int shown = std::min(progress_position_, progress_maximum_);
  auto* bar = dynamic_cast<Gtk::ProgressBar*>(window_.ControlWidget(Control::进度条1));
  if (bar) bar->set_fraction(progress_maximum_ == 0 ? 0.0 : double(shown) / progress_maximum_);
}

bool GtkToolkit::ShowOpenDialog() {
  Gtk::FileChooserDialog dialog("打开", Gtk::FILE_CHOOSER_ACTION_OPEN);
  dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
  dialog.add_button("打开", Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
  dialog.set_modal(true);
  dialog.set_local_only(true);
  if (window_.get_mapped()) dialog.set_transient_for(window_);

  // One filter, selected from the start. File names match without regard to
  // the case of the extension: lists saved by other programs often end in
  // ".TXT".
  Glib::RefPtr<Gtk::FileFilter> text_files = Gtk::FileFilter::create();
  text_files->set_name("文本（*.txt）");
  text_files->add_pattern("*.[Tt][Xx][Tt]");
  dialog.add_filter(text_files);
  dialog.set_filter(text_files);

  if (!dialog_file_name_.empty()) {
    const std::string start = FileNameFromUtf8(GbkToUtf8(dialog_file_name_));
    if (!start.empty()) dialog.set_filename(start);
  }

  while (dialog.run() == Gtk::RESPONSE_ACCEPT) {
    const std::string chosen = dialog.get_filename();
    if (!chosen.empty() && Glib::file_test(chosen, Glib::FILE_TEST_IS_REGULAR)) {
      dialog_file_name_ = Utf8ToGbk(FileNameToUtf8(chosen));
      return true;
    }
    // The chosen file must exist: say so and let the user choose again.
    Gtk::MessageDialog missing(dialog, "找不到该文件，请检查文件名是否正确。", false,
                               Gtk::MESSAGE_OTHER, Gtk::BUTTONS_NONE, true);
    missing.add_button("确定", Gtk::RESPONSE_OK);
    missing.set_title("打开");
    missing.run();
  }
  return false;
}

Text GtkToolkit::DialogFileName() { return dialog_file_name_; }

void GtkToolkit::ShowMessageBox(const Text& text, const Text& title) {
  Gtk::MessageDialog dialog(GbkToUtf8(text), false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_NONE,
                            true);
  dialog.add_button("确定", Gtk::RESPONSE_OK);
  dialog.set_title(GbkToUtf8(title));
  // Modal to the whole program either way; over the window when it is on
  // screen, centred on the screen before it is.
  if (window_.get_mapped()) {
    dialog.set_transient_for(window_);
    dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  } else {
    dialog.set_position(Gtk::WIN_POS_CENTER);
  }
  dialog.run();
}

ResumeAnswer GtkToolkit::AskContinueOrRestart(const Text& question) {
  Gtk::MessageDialog dialog(GbkToUtf8(question), false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE,
                            true);
  dialog.add_button("继续", Gtk::RESPONSE_YES);
  dialog.add_button("重新开始", Gtk::RESPONSE_NO);
  dialog.set_default_response(Gtk::RESPONSE_YES);
  dialog.set_title("Morvellin");
  if (window_.get_mapped()) {
    dialog.set_transient_for(window_);
    dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  } else {
    dialog.set_position(Gtk::WIN_POS_CENTER);
  }
  // Esc and the close box give RESPONSE_DELETE_EVENT: the user decides later.
  switch (dialog.run()) {
    case Gtk::RESPONSE_YES:
      return ResumeAnswer::kContinue;
    case Gtk::RESPONSE_NO:
      return ResumeAnswer::kRestart;
    default:
      return ResumeAnswer::kLater;
  }
}

bool GtkToolkit::ShowSaveDialog(const Text& proposed_name, Text* path) {
  Gtk::FileChooserDialog dialog("导出为表格", Gtk::FILE_CHOOSER_ACTION_SAVE);
  dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
  dialog.add_button("保存", Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
  dialog.set_modal(true);
  dialog.set_local_only(true);
  dialog.set_do_overwrite_confirmation(true);
  if (window_.get_mapped()) dialog.set_transient_for(window_);
  Glib::RefPtr<Gtk::FileFilter> tables = Gtk::FileFilter::create();
  tables->set_name("表格（*.csv）");
  tables->add_pattern("*.[Cc][Ss][Vv]");
  dialog.add_filter(tables);
  dialog.set_filter(tables);
  // Beside the list the table was made from, when there was one.
  if (!dialog_file_name_.empty()) {
    const std::string list = FileNameFromUtf8(GbkToUtf8(dialog_file_name_));
    if (!list.empty()) dialog.set_current_folder(Glib::path_get_dirname(list));
  }
  dialog.set_current_name(GbkToUtf8(proposed_name));
  if (dialog.run() != Gtk::RESPONSE_ACCEPT) return false;
  const std::string chosen = dialog.get_filename();
  if (chosen.empty()) return false;
  *path = Utf8ToGbk(FileNameToUtf8(chosen));
  return true;
}

bool GtkToolkit::SetClipboardText(const Text& text) {
  // The text stays on offer while the program runs, and goes to a clipboard
  // manager, where one runs, when the program ends.
  Glib::RefPtr<Gtk::Clipboard> clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  clipboard->set_text(GbkToUtf8(text));
  gtk_clipboard_set_can_store(clipboard->gobj(), nullptr, 0);  // every form
  clipboard->store();
  return true;
}

void GtkToolkit::OpenAddress(const Text& address) { window_.OpenAddress(GbkToUtf8(address)); }

void GtkToolkit::LoadLoginPage() { window_.browser().LoadLoginPage(); }

void GtkToolkit::LoadPaneAddress(const Text& address) {
  window_.browser().LoadAddress(GbkToUtf8(address));
}

void GtkToolkit::SetProgressText(const Text& text) {
  auto* bar = dynamic_cast<Gtk::ProgressBar*>(window_.ControlWidget(Control::进度条1));
  if (!bar) return;
  // The line sits over the trough and takes room below the bar's box,
  // which the window has to spare.
  const std::string shown = GbkToUtf8(text);
  bar->set_text(shown);
  bar->set_show_text(!text.empty());
  // Drawn into the bar, the line is no text that a screen reader finds. As
  // a button's caption is its accessible name, the line is the bar's: read
  // with the bar, and announced as it changes.
  if (Glib::RefPtr<Atk::Object> accessible = bar->get_accessible()) accessible->set_name(shown);
}

bool GtkToolkit::WaitForLogin() { return window_.WaitForLogin(); }

bool GtkToolkit::Sleep(int milliseconds) { return window_.Sleep(milliseconds); }

}  // namespace morvellin
