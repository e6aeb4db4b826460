// SPDX-License-Identifier: MIT
// The picture's story: the failure texts a user reads, the story's lines for each kind of shown
// picture and attempt, and the file name offered when a picture is saved.
#include <gtest/gtest.h>

#include <cerrno>

#include "pictures/kit/PictureReader.h"
#include "support/TestSupport.h"
#include "viewer/FailureText.h"
#include "viewer/PictureFileName.h"
#include "viewer/PictureStory.h"
#include "viewer/SelectionDisplay.h"

namespace pw {
namespace {

struct NoList : EntryList {
    void AppendItem(const std::string&) override {}
};

DownloadFailure Http(HttpFailureKind kind, int status = 0, std::string reason = {}) {
    DownloadFailure failure;
    failure.http.kind = kind;
    failure.http.status = status;
    failure.http.reason = std::move(reason);
    return failure;
}

DownloadFailure File(DownloadFileTrouble trouble, int error = 0) {
    DownloadFailure failure;
    failure.file = trouble;
    failure.error = error;
    return failure;
}

TEST(FailureText, SaysWhyInTheUsersWords) {
    const struct {
        DownloadFailure failure;
        std::string text;
    } cases[] = {
        {Http(HttpFailureKind::kStatus, 404, "Not Found"),
         "сервер ответил «404 Not Found»: такой картинки на сервере нет"},
        {Http(HttpFailureKind::kStatus, 503), "сервер ответил «503»: сервер временно недоступен"},
        {Http(HttpFailureKind::kStatus, 418, "I'm a teapot"),
         "сервер ответил «418 I'm a teapot»: сервер отказался отдать картинку"},
        {Http(HttpFailureKind::kStatus, 599, "Odd"),
         "сервер ответил «599 Odd»: на сервере произошла ошибка"},
        {Http(HttpFailureKind::kStatus, -1),
         "сервер ответил «?»: этот ответ не означает, что "
         "картинка получена"},
        {Http(HttpFailureKind::kRedirect, 301, "Moved Permanently"),
         "сервер ответил «301 Moved Permanently»: картинка перенесена на другой адрес, а по "
         "переадресациям программа не ходит"},
        {Http(HttpFailureKind::kRefused),
         "соединение отклонено: на этом адресе и порту никто не принимает соединений"},
        {Http(HttpFailureKind::kNoAnswer), "сервер ничего не присылал 30 с"},
        {Http(HttpFailureKind::kHttps),
         "адрес начинается с https://, а программа получает картинки только по http"},
        {Http(HttpFailureKind::kNameLookup), "сервер с таким именем не найден"},
        {Http(HttpFailureKind::kCutShort), "соединение оборвалось до конца картинки"},
        {File(DownloadFileTrouble::kWriteFailed, ENOSPC),
         "диск переполнен, картинку некуда записать"},
        {File(DownloadFileTrouble::kWriteFailed, EDQUOT),
         "диск переполнен, картинку некуда записать"},
        {File(DownloadFileTrouble::kWriteFailed, ENAMETOOLONG),
         "файл картинки не удалось записать (код ошибки " + std::to_string(ENAMETOOLONG) + ")"},
        {File(DownloadFileTrouble::kTargetReadOnly),
         "файл картинки в кэше доступен только для чтения и оставлен как есть"},
        {File(DownloadFileTrouble::kFolderMissing), "папка кэша пропала"},
        {DownloadFailure{}, "причина неизвестна"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadFailureText(c.failure), c.text);
    EXPECT_EQ(UnreadablePictureText(".png", "PNG image is not valid"),
              "полученный файл не читается как картинка типа «.png» (PNG image is not valid)");
}

class PictureStoryTest : public ::testing::Test {
  protected:
    NoList list;
    EntryTable table{list};
    PictureStory story;
    const QDateTime now{QDate(2027, 1, 2), QTime(20, 15, 30), Qt::UTC};
    const QDateTime earlier{QDate(2027, 1, 2), QTime(20, 15, 3), Qt::UTC};
    const QDateTime yesterday{QDate(2027, 1, 1), QTime(9, 5, 0), Qt::UTC};

    void SetUp() override {
        table.AppendEntry("http://cam.example/a.jpg", ".jpg", "Камера", "", "Камера");
        table.AppendEntry("http://chart.example/b.png", ".png", "Chart", "", "Chart");
        table.AppendEntry("http://x.example/c", "../c", "Odd", "", "Odd");
    }
    std::string Story(int selected) const { return story.Describe(table, selected, now); }
};

TEST_F(PictureStoryTest, TellsEachKindOfShownPictureAndAttempt) {
    EXPECT_EQ(Story(0),
              "Адрес: http://cam.example/a.jpg\n"
              "Показана заставка программы: картинки записей появляются после выбора в списке "
              "или загрузки.\n"
              "В этом запуске картинка этой записи не загружалась.");

    story.FetchFailed("0.jpg", earlier, "сервер ничего не присылал 30 с");
    story.Shown(PictureOrigin::kFallback);
    EXPECT_EQ(Story(0),
              "Адрес: http://cam.example/a.jpg\n"
              "Показана запасная картинка l0.JPG: картинки этой записи ещё нет.\n"
              "Последняя попытка загрузки в 20:15:03 не удалась: сервер ничего не присылал 30 с.");

    // A success clears the failure; the shown picture tells its own time.
    story.FetchSucceeded("0.jpg", yesterday);
    story.Shown(PictureOrigin::kCached, "0.jpg");
    EXPECT_EQ(Story(0),
              "Адрес: http://cam.example/a.jpg\n"
              "Картинка получена в этом запуске в 01.01.2027 09:05:00.");

    // A later failure keeps the picture shown and says why the new attempt failed.
    story.FetchFailed("0.jpg", earlier, "соединение оборвалось до конца картинки");
    EXPECT_EQ(Story(0),
              "Адрес: http://cam.example/a.jpg\n"
              "Картинка получена в этом запуске в 01.01.2027 09:05:00.\n"
              "Последняя попытка загрузки в 20:15:03 не удалась: соединение оборвалось до конца "
              "картинки.");

    // Another entry selected while the first one's picture stays in the box.
    story.FetchSucceeded("1.png", earlier);
    EXPECT_EQ(Story(1),
              "Адрес: http://chart.example/b.png\n"
              "Показана картинка записи «Камера», полученная в этом запуске в 01.01.2027 "
              "09:05:00.\n"
              "Последняя загрузка в 20:15:03 удалась.");
}

TEST_F(PictureStoryTest, PictureFromAnEarlierRunAndAnUnreadableFile) {
    story.Shown(PictureOrigin::kCached, "1.png");
    EXPECT_EQ(Story(1),
              "Адрес: http://chart.example/b.png\n"
              "Картинка взята из кэша, оставшегося от прошлого запуска.\n"
              "В этом запуске картинка этой записи не загружалась.");
    story.FetchSucceeded("1.png", earlier);
    story.PictureUnreadable("1.png", UnreadablePictureText(".png", "PNG image is not valid"));
    EXPECT_EQ(Story(1),
              "Адрес: http://chart.example/b.png\n"
              "Картинка взята из кэша, оставшегося от прошлого запуска.\n"
              "Последняя попытка загрузки в 20:15:03 не удалась: полученный файл не читается как "
              "картинка типа «.png» (PNG image is not valid).");
    EXPECT_EQ(story.ShownEntry(table), 1);
}

TEST_F(PictureStoryTest, FileTypeThatLeavesTheCacheIsNamed) {
    EXPECT_EQ(Story(2),
              "Адрес: http://x.example/c\n"
              "Показана заставка программы: картинки записей появляются после выбора в списке "
              "или загрузки.\n"
              "Тип файла «../c» не годится для имени файла в кэше: картинка этой записи не "
              "загружается.");
    EXPECT_EQ(Story(3), "");
    EXPECT_EQ(story.ShownEntry(table), -1);
}

// What the view hears of a cached picture: where a shown one came from, and only a file that is
// there as unreadable (a missing one is the download's failure, told already).
TEST(LoadCachedPicture, TellsTheViewWhereThePictureCameFrom) {
    struct View : EntryView {
        std::vector<std::string> heard;
        void ShowTitle(const std::string&) override {}
        void ShowDescription(const std::string&) override {}
        QSize PictureSize() const override { return {40, 30}; }
        void ShowPicture(const QImage&) override {}
        int SelectedIndex() const override { return 0; }
        void PictureShownFrom(PictureOrigin origin, const std::string& name) override {
            heard.push_back((origin == PictureOrigin::kCached ? "cached " : "other ") + name);
        }
        void CachedPictureUnreadable(const std::string& name, const std::string&) override {
            heard.push_back("unreadable " + name);
        }
    } view;
    test::TempDir dir;
    test::ScopedTmpDir tmp(dir.path());
    const CacheFolderHandle cache = CreateCacheFolder();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(cache.PathOf("1.png"))));
    test::WriteFile(cache.PathOf("2.png"), "<html></html>");

    PictureLoader loader;
    EXPECT_TRUE(LoadCachedPicture(cache, "1.png", view, loader));
    EXPECT_THROW(LoadCachedPicture(cache, "2.png", view, loader), PictureError);
    EXPECT_THROW(LoadCachedPicture(cache, "3.png", view, loader), PictureError);
    EXPECT_EQ(view.heard, (std::vector<std::string>{"cached 1.png", "unreadable 2.png"}));
}

TEST(SuggestedPictureFileName, TitleAndTypeMadeSafe) {
    const struct {
        std::string title, fileType, name;
    } cases[] = {
        {"Озеро", ".jpg", "Озеро.jpg"},
        {"Served: a/b?", ".png", "Served_ a_b_.png"},
        {"  ..hidden.  ", ".gif", "hidden.gif"},
        {"a\\b*c\"d<e>f|g\x01h", ".tif", "a_b_c_d_e_f_g_h.tif"},
        {"", ".jpg", "картинка.jpg"},
        {"...", ".jpg", "картинка.jpg"},
        {"name", "", "name"},
        {"name", "jpg", "name.jpg"},
        // Windows-1251 bytes are shown as the text they are.
        {"\xCE\xE7\xE5\xF0\xEE", ".jpg", "Озеро.jpg"},
        // Cut at 120 bytes, never inside a character: 60 two-byte letters.
        {std::string(100, 'x') + "ёёёёёёёёёёёё", ".png", std::string(100, 'x') + "ёёёёёёёёёё.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SuggestedPictureFileName(c.title, c.fileType), c.name) << c.title;
}

}  // namespace
}  // namespace pw
