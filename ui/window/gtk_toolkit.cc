#include "ui/window/gtk_toolkit.h"

#include <algorithm>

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
  if (auto* box = dynamic_cast<MultiLineBox*>(widget)) {
    box->ForgetMarks();
    box->view.get_buffer()->set_text(GbkToUtf8(text));
  }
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

Text GtkToolkit::GetCaption(Control label) {
  Gtk::Label* caption = window_.CaptionLabel(label);
  return caption ? Utf8ToGbk(caption->get_text().raw()) : Text();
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
  bar->set_text(GbkToUtf8(text));
  bar->set_show_text(!text.empty());
}

bool GtkToolkit::WaitForLogin() { return window_.WaitForLogin(); }

bool GtkToolkit::Sleep(int milliseconds) { return window_.Sleep(milliseconds); }

}  // namespace morvellin
