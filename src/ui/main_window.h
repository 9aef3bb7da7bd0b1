#pragma once
// The main window: the folder and file views the user picks from, the options, the
// two start buttons, the timing results, the memory-load group and the menu. It is
// the view of operation control: every call of that interface may come from a
// worker thread and is carried to the GUI thread in the order it was made.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "control/program_state.h"
#include "control/view.h"
#include "support/messages.h"
#include "ui/dialogs.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QModelIndex;
class QSystemTrayIcon;
class QTreeView;

namespace morvalen::operations {
class SelectionService;
class TMainControl;
class TThreadedOperation;
struct NetworkBox;
}  // namespace morvalen::operations
namespace morvalen::memory {
class MemoryLoad;
}

namespace morvalen::ui {

class ArchiveViewWindow;
class TForm3;

// One character per line: how the narrow labels beside the trees and the developer
// "graph" button show their captions.
QString verticalcaption(const QString& text);

class TForm1 : public QMainWindow, public control::OperationView {
    Q_OBJECT
  public:
    static constexpr const char* caption = "Morvalen 1.7.5";

    // Runs the creation steps; the first show runs the showing steps. The dialogs
    // default to Qt's own.
    explicit TForm1(control::ProgramState& state, std::unique_ptr<DialogProvider> dialogs = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    control::ProgramState& state() { return state_; }
    operations::TMainControl& maincontrol() { return *control_; }

    // ---- OperationView
    void showmessage(const std::string& text, control::MessageKind kind) override;
    bool ask(control::Question question, const std::string& caption,
             const std::string& text) override;
    void showstatus(control::StatusPart part, const std::string& text) override;
    void showtiming(const control::TimingTexts& texts) override;
    void showprogress(const control::Progress& progress) override;
    void showarchive(const std::string& text) override;
    void showsummary(const std::string& text, std::optional<control::SummaryStyle> style) override;
    int summarywidth() const override { return summarywidth_.load(); }
    void showwarning(const std::string& text) override { setwarning(text); }
    void clearwarning() override { setwarning(""); }
    void allowstarts(bool mainprocess, bool threads) override;
    void allowthreadstart(bool allowed) override;
    void allowexit(bool allowed) override;
    void allowfolderchoice(bool allowed) override;
    void showoptions(control::OptionsLayout layout) override;
    void showoperation(control::OperationItem item) override;
    void clearfileselection() override { clearfilelistselection(); }
    void clearnetworkchoices() override { unchecknetworkboxes(); }
    void showdestinationtree(bool shown) override;
    engine::Password askpassword(const std::string& entry, bool wrong) override;
    engine::Password asknewpassword() override;
    control::ClosingAnswer confirmclosing(const std::string& caption,
                                          const std::string& text) override;
    void showclosingmessage(const std::string& text) override;
    void operationended() override;
    void processmessages() override;
    void runonmainthread(const std::function<void()>& call) override;
    void processmainthreadcalls() override;
    void waitformainthreadcall(int milliseconds) override;
    void wakemainthread() override;

    operations::TThreadedOperation& threadedoperation() { return *threaded_; }

    // ---- handlers of the window
    void btnStartClick();
    void btnthstartClick();
    void Timer1Timer();
    void btnexitClick();
    void Panel1Click();
    void ckbrecursivChange();
    void ckbfullnameChange();
    void ckbflatchange();
    void mnuaboutClick();
    void mnuhelpClick();
    void mnulistarchiveClick();
    void mnulistfolderClick();
    void mnuoptionfolderClick();
    void mnuoptlistarchiveClick();
    void mnuoptuserlogClick();
    void mnusafemodusClick();
    void mnunameencodingClick();

    // Source and destination selection.
    bool ShellTreeView1Changing(const QString& path);
    void ShellTreeView1Change(const QString& path);
    void ShellTreeView1SelectionChanged();
    bool ShellTreeView2Changing(const QString& path);
    void ShellTreeView2Change(const QString& path);
    void ShellListView1Change();
    void ShellListView1SelectItem();
    void ckbnetworkClick();
    void ckbdestlocationClick();
    void proenabletreev(bool enable);

    // The "Gb RAM" group.
    void btnramClick();
    void btnrazClick();
    void rbmClick();
    void btninfo1Click();
    void btninfo2Click();
    void lstinmemsizeClick();
    void ckbgraphChange();
    void btnshowClick();

    // What the window shows, for the test automation window and tests.
    QString statuspaneltext(int index) const;
    QString foldertreepath() const;       // folder selected in the source tree
    QString destinationtreepath() const;  // empty without a destination tree
    QString filelistfolder() const;       // folder the file list shows
    bool hasdestinationtree() const;
    QMenu* popupmenu() const;
    // The File menu of the menu bar: actions added to it show there in order.
    QMenu* filemenu() const;

    // The language of captions, menus and boxes from now on (fr, en, de), kept for the
    // next runs; false, with nothing changed, while an operation runs.
    bool chooselanguage(const QString& tag);

    // A folder becomes the zip source, an archive (".zip") the unzip source, as if
    // the user had picked it in the views. False, with nothing changed, for anything
    // else or while an operation runs.
    bool openpath(const QString& path);
    // The path the program was started with ("Open with"), dropped on the window or
    // double-clicked in the file list: opened as openpath does, an archive shown in
    // an archive view as well; or a message box saying that it does not exist or is
    // not an archive.
    void openargument(const QString& path);
    // The archive's entries in a view of their own; null, with a message box saying
    // why, when it cannot be read.
    ArchiveViewWindow* showarchiveview(const QString& archive);
    // "Save archive as...": the name and folder of the next zip's archive.
    void mnusaveasClick();
    // SIGTERM or SIGINT: a running threaded operation is stopped and cleaned up, then
    // the window closes without asking anything.
    void closeonsignal();
    static bool openable(const QString& path);
    // Escape and the menu's "stop": stops the running threaded operation.
    void mnustopClick();
    // Opens the menu bar's first menu: F10 and Alt.
    void openmenufromkeyboard();
    // How long an operation must have run for its end to give a desktop notice.
    void setnoticeafter(int milliseconds) { noticeafter_ = milliseconds; }
    // Ctrl+E: the unzip start, on threads where that start is allowed.
    void mnuextractClick();

  signals:
    // A long operation ended while the window was not the active one.
    void notified(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Widgets;

    // Carries a call to the GUI thread, in order; direct when already there.
    template <class F>
    void ongui(F&& call);
    // Same, waiting for the result.
    template <class F>
    auto onguiwait(F&& call) -> decltype(call());

    void settext(QLineEdit* edit, const std::string& text);
    void setwarning(const std::string& text);
    void setstartcaptions(const std::string& mainprocess, const std::string& threads);
    void clearfilelistselection();
    void unchecknetworkboxes();
    void createdestinationtree();
    void removedestinationtree();

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void closewhenfree();

    void buildcontrols();
    void buildtimingresults();
    void buildmemorygroup();
    void buildcommandpanel();
    void buildstatusbar();
    void builddeveloperpanel();
    void buildmenu();
    void buildmenubar();
    void settaborder();
    void fitscreen();
    void retranslate();
    void updateextractaction();
    void applysummary();
    QString progresstext(int percent) const;
    void notifyifaway();
    void opengraphwindow(int32_t graphmode, bool modal);
    void showtestwindow();
    void addhints();
    void setaccessiblenames();
    void selectsourcefolder(const QString& folder);
    void ckbflatcreation();
    QCheckBox* passwordoption_ = nullptr;
    QCheckBox* namedfolderoption_ = nullptr;  // unzip into a folder of the archive's name
    QAction* saveas_ = nullptr;
    void offernamedfolder();
    void ckbflatoption(bool showflat);
    // The message without its access-key mark.
    QString plainmessage(support::Msg number) const;

    // Source and destination selection.
    void buildfolderviews();
    void pointfoldertree(const QString& path);
    void attachfoldertreehandlers();
    void keepcurrentinview(const QModelIndex& changed);
    void showlistfolder(const QString& path);
    QString acceptedfolder(QTreeView* tree, const QModelIndex& current,
                           const QModelIndex& previous);
    void onfoldertreecurrent(const QModelIndex& current, const QModelIndex& previous);
    void ondestinationtreecurrent(const QModelIndex& current, const QModelIndex& previous);
    operations::SelectionService& selections();
    void applynetworkbox(QCheckBox* box, const operations::NetworkBox& result);
    QString dialogstart() const;

    control::ProgramState& state_;
    std::unique_ptr<Widgets> ui_;
    std::unique_ptr<DialogProvider> dialogs_;
    std::unique_ptr<operations::TMainControl> control_;
    std::unique_ptr<operations::TThreadedOperation> threaded_;  // goes before control_
    std::unique_ptr<memory::MemoryLoad> memoryload_;
    std::atomic<int> summarywidth_{653};
    bool shown_ = false;
    bool closed_ = false;
    bool signalled_ = false;  // nobody is there to answer a box
    int threadcalls_ = 0;     // calls of other threads running here, nested
    bool closeafterthreadcalls_ = false;
    bool selectinghandlers_ = false;  // the tree's change handlers are attached
    bool revertingselection_ = false;
    bool clearinglistselection_ = false;
    bool graphoption_ = false;
    bool altalone_ = false;  // Alt is down and no other key came with it
    int thresholdpressedrow_ = -1;
    QPointer<TForm3> graphwindow_;
    QSystemTrayIcon* tray_ =
        nullptr;  // made for the first notice  // the heap graph, once a "go" or "f3" made one
    QString workingdirectory_;
    QString summarytext_;  // the last summary shown with a style, refitted on resize
    std::optional<control::SummaryStyle> summarystyle_;
    QElapsedTimer operationclock_;  // since the last start
    QElapsedTimer progressclock_;   // since the overall progress last began
    int lastoverall_ = 0;
    bool unziplayout_ = false;
    int noticeafter_ = 10000;
};

template <class F>
void TForm1::ongui(F&& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
}

// A call dropped because the window is gone returns the default value: a refused
// confirmation.
template <class F>
auto TForm1::onguiwait(F&& call) -> decltype(call()) {
    if (QThread::currentThread() == thread()) return call();
    decltype(call()) result{};
    runonmainthread([&result, &call] { result = call(); });
    return result;
}

}  // namespace morvalen::ui
