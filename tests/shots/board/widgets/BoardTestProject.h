/*
 * Builds a fresh project with shots, picture files, a store, shot sync and undo for a widget test,
 * and takes it down again. openProject() creates the services first and the records after them,
 * and keeps raw pointers to the project and its shots for the tests to change; closeProject()
 * waits for running undo tasks before it frees the services. The temporary folder is shared by all
 * projects one test object opens, and a counter keeps their file names apart. The free functions
 * handle pictures: saving a widget's look, comparing colours and writing a flat reference image.
 */
#pragma once

// The project the board's and the workspace's widget tests show: "雨夜",
// four shots with one to three reference images each (the third shot, the
// fourth cancelled), tags, and a shot sync pointing at a closed port (pushes
// fail quietly); with the helpers those tests share.

#include "support/InspectionImage.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"
#include "ui/theme/Theme.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace boardtest {

inline void save(QWidget *w, const QString &name)
{
    testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Compares channel by channel with the limit included and leaves alpha out: with the default, 100
// and 106 match, 100 and 107 do not.
inline bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A picture file of a colour, as a reference image.
inline QString writeImage(const QString &dir, const QString &name, const QColor &c, QSize size = QSize(320, 180))
{
    // One flat colour lets a test tell from a single pixel which image is shown.
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    const QString path = dir + QLatin1Char('/') + name;
    img.save(path);
    model::referenceImages::allowUserChosenFile(path); // as if the user had picked it
    return path;
}

// The test class inherits it after QObject: resetLook() in initTestCase(),
// openProject() in init(), closeProject() in cleanup().
class BoardTestProject
{
protected:
    // Light appearance, Simplified Chinese.
    static void resetLook()
    {
        ui::Theme::setAppearanceSetting("light");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void openProject()
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_sync = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        m_store = std::make_unique<store::Store>();
        // The call's result tests false on success, hence the negation. The counter goes up here,
        // so the settings line below must stay after it: the first project gets s1.sqlite and
        // d1.json.
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files))));
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("d%1.json").arg(m_files)));
        m_project = new model::Project(QStringLiteral("雨夜"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        // One test object serves many projects, so the pointers of the previous one have to go
        // first.
        m_shots.clear();
        const QStringList contents{QStringLiteral("女主推门而入，雨水顺着伞沿滴落"), QString(),
                                   QStringLiteral("窗外霓虹闪烁，男主回头"), QStringLiteral("特写：手中的车票")};
        const QList<QColor> colours{QColor(70, 90, 140), QColor(150, 80, 60), QColor(60, 120, 90), QColor(200, 170, 90)};
        for (int i = 0; i < contents.size(); ++i) {
            // The durations come to 2.5, none, 7.5 and 10 seconds. The second shot also has no
            // content, which gives the tests a shot with gaps.
            model::Shot::Values v{.order = i + 1, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                                  .movement = QStringLiteral("推"), .focalLength = QStringLiteral("35mm"),
                                  .shootingTime = QStringLiteral("夜景"), .content = contents[i],
                                  .durationSec = i == 1 ? std::nullopt : std::optional<double>(2.5 * (i + 1))};
            QStringList images;
            // Gives 1, 2, 3 and 1 images. The colour moves with both counters: the third shot gets
            // colours 2, 3 and 0, so its images all differ and its cover is (60, 120, 90).
            for (int k = 0; k <= i % 3; ++k)
                images << writeImage(m_dir.path(), QStringLiteral("img-%1-%2-%3.png").arg(m_files).arg(i).arg(k),
                                     colours[(i + k) % colours.size()]);
            v.refImagePaths = images;
            v.status = i == 3 ? model::ShotStatus::cancelled
                              : (i == 2 ? model::ShotStatus::shot : model::ShotStatus::pending);
            auto *s = new model::Shot(v);
            s->setProject(m_project);
            s->setTags({QStringLiteral("外景"), QStringLiteral("夜")});
            m_store->insert(s);
            m_shots << s;
        }
        QVERIFY(!m_store->save());
        m_undo = std::make_unique<shots::editing::ShotUndo>(m_sync.get());
    }

    void closeProject()
    {
        resetLook();
        // The undo works through the sync, so its tasks must end while both still exist.
        if (m_undo && m_undo->runningTasks() > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 20000);
        // Users go before what they use: the undo was given a pointer to the sync, and the sync
        // one to the client.
        m_undo.reset();
        m_sync.reset();
        m_store.reset();
        m_client.reset();
        m_settings.reset();
    }

    // Declared first and so destroyed last: the folder outlives the store and the settings whose
    // files lie in it.
    QTemporaryDir m_dir;
    std::unique_ptr<backend::client::BackendClient> m_client;
    // The sync is given this object's address, so it stands before m_sync and outlives it.
    backend::SyncStatus m_status;
    std::unique_ptr<cloudsync::ShotSync> m_sync;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<shots::editing::ShotUndo> m_undo;
    std::unique_ptr<foundation::Settings> m_settings;
    model::Project *m_project = nullptr;
    QList<model::Shot *> m_shots;
    int m_files = 0;
};

} // namespace boardtest
