// GtkToolkit: the Toolkit over the GTK main window. Texts cross in GBK and
// are converted to and from GTK's UTF-8 here. Edit boxes hold their text's
// line ends exactly as given (CR LF stays CR LF, a lone LF stays LF) and
// Enter in a multi-line box types CR LF, so a box's whole text is its lines
// joined by CR LF. The toolkit keeps the file-open dialog's file name and the
// progress bar's range; the window outlives it. It reaches the window's
// controls through ControlWidget and CaptionLabel alone.
#ifndef MORVELLIN_UI_WINDOW_GTK_TOOLKIT_H_
#define MORVELLIN_UI_WINDOW_GTK_TOOLKIT_H_

#include "ui/window/main_window.h"
#include "ui/workflow/toolkit.h"

namespace morvellin {

class GtkToolkit : public Toolkit {
 public:
  explicit GtkToolkit(MainWindow& window);

  Text GetText(Control edit_box) override;
  void SetText(Control edit_box, const Text& text) override;
  void AppendText(Control edit_box, const Text& text) override;
  void AppendMarkedText(Control edit_box, const Text& text, const Text& note) override;
  bool ReplaceLine(Control edit_box, size_t line, const Text& text, const Text& note) override;
  void SetMarkedText(Control edit_box, const Text& text,
                     const std::vector<MarkedLine>& marks) override;
  bool TextFitsGbk(Control edit_box) override;
  void SetCaption(Control label, const Text& caption) override;
  Text GetWindowCaption() override;
  void SetWindowCaption(const Text& caption) override;
  void SetWindowWidth(int width) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressPosition(int position) override;
  bool ShowOpenDialog() override;
  Text DialogFileName() override;
  void ShowMessageBox(const Text& text, const Text& title) override;
  ResumeAnswer AskContinueOrRestart(const Text& question) override;
  bool ShowSaveDialog(const Text& proposed_name, Text* path) override;
  bool SetClipboardText(const Text& text) override;
  void OpenAddress(const Text& address) override;
  void LoadLoginPage() override;
  void LoadPaneAddress(const Text& address) override;
  void SetProgressText(const Text& text) override;
  bool WaitForLogin() override;
  bool Sleep(int milliseconds) override;

 private:
  void ShowProgress();
  std::string Utf8Text(Control edit_box);

  MainWindow& window_;
  Text dialog_file_name_;
  int progress_maximum_ = 100;
  int progress_position_ = 0;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WINDOW_GTK_TOOLKIT_H_
