// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include "app/AppResources.h"
#include "app/EntryListBox.h"
#include "app/LayoutDensity.h"
#include "app/MessageDisplays.h"
#include "app/PictureBox.h"
#include "app/PictureMenu.h"
#include "app/TitleLabel.h"
#include "cache/CacheFolder.h"
#include "cache/DownloadToFile.h"
#include "catalogue/SourceFolders.h"
#include "catalogue/UserCatalogue.h"
#include "pictures/PictureFile.h"
#include "platform/Paths.h"
#include "platform/ScopeExit.h"
#include "platform/TextDecoding.h"
#include "viewer/FailureText.h"
#include "viewer/LoadCommands.h"
#include "viewer/SelectionDisplay.h"

namespace pw::app {

TForm2* Form2 = nullptr;

namespace {

QString Display(const std::string& bytes) { return QString::fromStdString(DisplayText(bytes)); }

// Places and sizes in pixels of a 120 pixels-per-inch screen.
constexpr QSize kClientSize(947, 630);
constexpr QPoint kWindowPlace(383, 156);
const QRect kLabel1(400, 21, 40, 24);
const QRect kImage1(207, 69, 689, 468);
const QRect kMemo1(8, 472, 193, 105);
const QRect kButton2(703, 559, 193, 49);
const QRect kButton1(225, 567, 457, 49);
const QRect kListBox1(8, 69, 193, 397);
const QRect kButton3(624, 8, 115, 42);
constexpr int kLabelPointSize = 12;

}  // namespace

QImage PlaceholderPicture() {
    InitResources();
    QFile file(":/placeholder.jpg");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    try {
        return DecodePicture("placeholder.jpg",
                             ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
    } catch (const PictureError&) {
        return {};
    }
}

TForm2::TForm2(std::string executablePath) : executablePath_(std::move(executablePath)) {
    Form2 = this;
    setObjectName("Form2");
    setWindowTitle(kApplicationTitle);
    setWindowIcon(ApplicationIcon());
    download_ = [this](const std::string& address, const CacheFolderHandle& cache,
                       const std::string& name, Waiter& waiter) {
        return DownloadToFile(address, cache.folder(), name, waiter, DownloadSettings{},
                              &lastFailure_);
    };
    busyDownload_ = [this](const std::string& address, const CacheFolderHandle& cache,
                           const std::string& name,
                           Waiter& waiter) { return Download(address, cache, name, waiter); };
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    CreateControls();
    ApplyLayoutDensity();
    Wire();
    menu_ = std::make_unique<PictureMenu>(*this);
    guard_.onOutermostReturn = [this] {
        if (end_.OutermostReturned()) {
            TellLoaderOfTheEnd();
            QTimer::singleShot(0, this, &QWidget::close);
        }
    };
    Handle(&TForm2::FormCreate);
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::CreateControls() {
    Label1 = new TitleLabel(this);
    Label1->setObjectName("Label1");
    Label1->setCaption("Title");

    Image1 = new PictureBox(this);
    Image1->setObjectName("Image1");
    Image1->setPicture(PlaceholderPicture());

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setAccessibleName("Описание");
    Memo1->setPlainText("Описание");

    Button2 = new QPushButton("Загрузить все табы", this);
    Button2->setObjectName("Button2");
    Button1 = new QPushButton("Загрузить данные", this);
    Button1->setObjectName("Button1");

    ListBox1 = new EntryListBox(this);
    ListBox1->setObjectName("ListBox1");

    Button3 = new QPushButton("Запустить таймер", this);
    Button3->setObjectName("Button3");
    Button3->setVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kTimerIntervalMs);

    for (QPushButton* button : {Button1, Button2, Button3}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Memo1);
    setTabOrder(Memo1, ListBox1);
    setTabOrder(ListBox1, Button3);
}

void TForm2::ApplyLayoutDensity() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : kDesignedDpi;
    QFont font("Tahoma");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(WindowFontPixels(dpi));
    setFont(font);
    textHeight_ = QFontMetrics(font).height();

    QFont labelFont("Tahoma");
    labelFont.setStyleHint(QFont::SansSerif);
    labelFont.setPointSize(ScalePointSize(kLabelPointSize, textHeight_));
    Label1->setFont(labelFont);

    const auto place = [this](QWidget* w, const QRect& designed) {
        w->setGeometry(ScaleRect(designed, textHeight_));
    };
    place(Image1, kImage1);
    place(Memo1, kMemo1);
    place(Button2, kButton2);
    place(Button1, kButton1);
    place(ListBox1, kListBox1);
    place(Button3, kButton3);
    Label1->move(ScaleRect(kLabel1, textHeight_).topLeft());
    Label1->setCaption(Label1->caption());
    setFixedSize(ScaleSize(kClientSize, textHeight_));
    move(kWindowPlace);
}

void TForm2::Wire() {
    connect(ListBox1, &EntryListBox::userClicked, this, [this] { Handle(&TForm2::ListBox1Click); });
    connect(Button1, &QPushButton::clicked, this, [this] { Handle(&TForm2::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { Handle(&TForm2::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { Handle(&TForm2::Button3Click); });
    connect(Timer1, &QTimer::timeout, this, [this] {
        // A tick is skipped while a timed refresh still waits for its download or while an
        // exception report is open, so refreshes and reports cannot pile up.
        if (timedRefreshWaiting_ || ExceptionReportOpen()) return;
        Handle(&TForm2::Timer1Timer);
    });
    // F5 runs the command of "Загрузить данные", as in a browser.
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, Button1,
            &QPushButton::click);
}

void TForm2::Handle(void (TForm2::*handler)()) {
    guard_.Run([this, handler] { (this->*handler)(); });
}

void TForm2::FormCreate() {
    cache_ = CreateCacheFolder();
    table_ = std::make_unique<EntryTable>(static_cast<EntryList&>(*this));
    InitEntryTable(*table_);
    programFolder_ = FolderOfPath(executablePath_.empty() ? ExecutablePath() : executablePath_);
    LoadCatalogue(*table_, programFolder_, ExampleSource(), ShowSimpleMessage);
    for (int i = 0; i < table_->count(); ++i) ListBox1->setItemTitle(i, Display(table_->title(i)));
    ListBox1->selectIndex(0);
    ShowEntryText(*table_, ListBox1->selectedIndex(), *this);
}

void TForm2::FormDestroy() { cache_.Remove(ShowSimpleMessage); }

const EntryTable& TForm2::entryTable() const {
    if (!table_) throw std::runtime_error("The entry table was not built");
    return *table_;
}

void TForm2::ListBox1Click() {
    ShowEntry(entryTable(), ListBox1->selectedIndex(), programFolder_, cache_, *this, pictures_);
}

bool TForm2::Download(const std::string& address, const CacheFolderHandle& cache,
                      const std::string& name, Waiter& waiter) {
    // Past the end's deadline no download starts, so the load-all command fetches no further
    // entry and shows nothing.
    if (waiter_.abandoned()) throw WaitAbandoned();
    // The window stays usable during a download; the cursor says that work goes on.
    if (runningDownloads_++ == 0) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const ScopeExit idle([this] {
        if (--runningDownloads_ == 0) QGuiApplication::restoreOverrideCursor();
    });
    lastFailure_ = DownloadFailure{};
    const bool fetched = download_(address, cache, name, waiter);
    if (fetched) {
        story_.FetchSucceeded(name, QDateTime::currentDateTime());
    } else {
        story_.FetchFailed(name, QDateTime::currentDateTime(), DownloadFailureText(lastFailure_));
    }
    RefreshStory();
    return fetched;
}

void TForm2::RefreshStory() {
    if (!table_) return;
    Image1->setStory(QString::fromStdString(
        story_.Describe(*table_, ListBox1->selectedIndex(), QDateTime::currentDateTime())));
}

void TForm2::PictureShownFrom(PictureOrigin origin, const std::string& cacheName) {
    story_.Shown(origin, cacheName);
    RefreshStory();
}

void TForm2::CachedPictureUnreadable(const std::string& cacheName, const std::string& message) {
    const int entry = EntryOfCacheName(*table_, cacheName);
    story_.PictureUnreadable(
        cacheName, UnreadablePictureText(entry >= 0 ? table_->fileType(entry) : "", message));
    RefreshStory();
}

void TForm2::Button1Click() {
    LoadSelectedEntry(entryTable(), cache_, *this, pictures_, busyDownload_, waiter_);
}

void TForm2::Button2Click() {
    LoadAllEntries(entryTable(), cache_, *this, pictures_, busyDownload_, waiter_);
}

void TForm2::Button3Click() {
    if (!Timer1->isActive()) {
        Timer1->start();
        Button3->setText("off");
    } else {
        Timer1->stop();
        Button3->setText("on");
    }
}

void TForm2::Timer1Timer() {
    timedRefreshWaiting_ = true;
    const ScopeExit done([this] { timedRefreshWaiting_ = false; });
    LoadSelectedEntry(entryTable(), cache_, *this, pictures_, busyDownload_, waiter_);
}

void TForm2::Shutdown() {
    if (end_.ShutDown()) RunShutdown();
}

bool TForm2::EndSession() {
    if (!end_.EndSession()) return false;
    RunShutdown();
    return true;
}

void TForm2::RunShutdown() {
    // No decode reads the cache folder while it is being removed.
    pictures_.Stop();
    // No tick may start a download while the cache folder is being removed.
    Timer1->stop();
    hide();
    Handle(&TForm2::FormDestroy);
}

void TForm2::RemoveCacheSilently() {
    pictures_.Stop();
    cache_.Remove(nullptr);
}

void TForm2::ShowTitle(const std::string& title) {
    Label1->setCaption(Display(title));
    // A selection changes whose story the picture box tells.
    RefreshStory();
}

void TForm2::ShowDescription(const std::string& description) {
    Memo1->clear();
    Memo1->appendPlainText(Display(description));
    // Appending leaves the view at the end; a description is read from its first line.
    Memo1->moveCursor(QTextCursor::Start);
}

QSize TForm2::PictureSize() const { return Image1->deviceSize(); }

void TForm2::ShowPicture(const QImage& picture) { Image1->setPicture(picture); }

int TForm2::SelectedIndex() const { return ListBox1->selectedIndex(); }

void TForm2::TellLoaderOfTheEnd() { pictures_.SetClosing(!end_.picturesWanted()); }

void TForm2::AppendItem(const std::string& text) {
    const int before = ListBox1->count();
    ListBox1->addItem(Display(text));
    if (ListBox1->count() != before + 1) throw std::runtime_error("Unable to insert a line");
}

void TForm2::closeEvent(QCloseEvent* event) {
    // A picture still decoding would only keep the program from ending.
    pictures_.CancelRunning();
    const bool closesNow = end_.Close(guard_.depth() > 0);
    TellLoaderOfTheEnd();
    if (!closesNow) {
        // A handler is still inside a download: the window stays and keeps handling events
        // until the outermost handler has returned, then it closes. The handler gets a few
        // seconds for that, whatever its servers do; then its downloads are abandoned (the
        // cached pictures stay as they were) and it returns.
        waiter_.AbandonWaitsAt(std::chrono::steady_clock::now() + endGrace_);
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

bool TForm2::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !focusedOnce_) {
        focusedOnce_ = true;
        Button1->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QWidget::event(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                button->click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pw::app
