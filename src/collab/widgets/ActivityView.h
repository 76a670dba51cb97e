#pragma once

// The activity feed of a project, drawn over its controller (ActivityFeed):
// the filter ("全部", "镜头", "成员") at the top right, the entries under
// day headings, each a row with its class badge, the actor's initials, the
// sentence laid out word group by word group, the time and "恢复" / "撤销"
// for members who may edit, and a comment's text as a quote. The main
// window shows it embedded in its activity sheet, which draws the title.

#include "collab/ActivityFeed.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace ui { class MessageAlert; }
namespace model { class Project; }

namespace collab {

class ActivityView : public QWidget
{
    Q_OBJECT
public:
    // userId: the signed-in user (restore and revert need the edit right).
    ActivityView(model::Project *project, bool embedded, std::optional<QString> userId, QWidget *parent = nullptr,
                 ActivityFeed::Services services = {});

    model::Project *project() const;
    bool isEmbedded() const { return m_embedded; }
    ActivityFeed *feed() const { return m_feed; }
    // The headings shown, in order, and the number of rows.
    QStringList dayHeadings() const;
    int rowCount() const;
    // The row of an entry, or null.
    QWidget *rowOf(const QUuid &entryId) const;
    // Clicks the filter segment of a filter (as the user does).
    void chooseFilter(ActivityFeed::Filter filter);

protected:
    void changeEvent(QEvent *) override;

private:
    void rebuild();

    ActivityFeed *m_feed;
    bool m_embedded;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_filterControl = nullptr;
    ui::MessageAlert *m_notice = nullptr;
    ui::MessageAlert *m_refusal = nullptr; // a revert the backend refused
};

} // namespace collab
