#pragma once

// The sheet "选择场地": the map with its centre pin, the search bar and the
// list of results (at most six; a click picks one; while a search is on its
// way, a row saying so in their place), what the offline data
// cannot show said once under the bar or at the map's foot, the
// current-location button, and "取消" / "用此位置" (Return). Confirming
// writes the day through LocationPicker and closes the sheet.

#include "geo/Geocoder.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace model { class ShootDay; }
namespace ui { class DialogPrimaryButton; class GhostButton; class TextField; }

class QAbstractButton;
class QLabel;

namespace shootdays::callsheet {

class LocationPicker;
class MapLayer;

class LocationPickerSheet : public QWidget
{
    Q_OBJECT
public:
    // onChange: run after the picker wrote into the day; onClose: closes the
    // sheet (the presenter's dismiss).
    LocationPickerSheet(model::ShootDay *day, std::function<void()> onChange, std::function<void()> onClose,
                        QWidget *parent = nullptr);

    LocationPicker *picker() const { return m_picker; }
    MapLayer *map() const { return m_map; }
    ui::TextField *searchField() const { return m_search; }
    ui::DialogPrimaryButton *confirmButton() const { return m_confirm; }
    QAbstractButton *locateButton() const;
    // The rows of the results list, in order (hidden ones excluded).
    QList<QAbstractButton *> resultRows() const;
    // The list's row saying that a search is on its way (null when none
    // is: the row shows in place of the answers until they come).
    QWidget *searchingRow() const { return m_searchingRow; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *noticeLabel() const { return m_notice; }

    void close();
    void confirm();

    QSize sizeHint() const override { return {560, 540}; }

protected:
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void sync();
    void place();
    void rebuildResults();
    QWidget *makeSearchingRow();

    LocationPicker *m_picker;
    std::function<void()> m_onClose;
    MapLayer *m_map;
    QWidget *m_pin;
    QWidget *m_searchBar;
    ui::TextField *m_search;
    ui::GhostButton *m_clear;
    QWidget *m_results;
    QList<QAbstractButton *> m_rows;
    QList<geo::Place> m_shownPlaces;
    QWidget *m_searchingRow = nullptr;
    bool m_shownSearching = false;
    QLabel *m_message;
    QLabel *m_notice;
    ui::GhostButton *m_locate;
    ui::DialogPrimaryButton *m_confirm;
};

} // namespace shootdays::callsheet
