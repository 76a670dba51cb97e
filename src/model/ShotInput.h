#pragma once

// One shot that is not in the local store yet: the storyboard table import
// makes one per row, the new-project sheet turns each into a Shot. Text
// fields hold the empty text, never "no value", when nothing was given.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

// A reference image of a ShotInput: a stored path, or bytes not stored yet.
struct DraftRefImage {
    QUuid id = QUuid::createUuid();
    std::optional<QString> path;
    std::optional<QByteArray> pendingData;

    bool operator==(const DraftRefImage &o) const
    {
        return id == o.id && path == o.path && pendingData == o.pendingData;
    }
};

class ShotInput
{
public:
    ShotInput() : m_id(QUuid::createUuid()) {}

    // Identity of the input in lists; fixed at creation. (No equality.)
    QUuid id() const { return m_id; }

    QString shotNumber;
    QString size;
    QString movement;
    QString focalLength;
    QString shootingTime;
    QString shootingScene;
    QString content;
    QString dialogue;
    QString note;
    QString takeNote;
    QStringList tags;
    QString durationText;
    std::optional<QMap<QString, QString>> customFields;
    QList<DraftRefImage> refImages;

    // Reads a duration text into seconds: "90", "90s", "90 秒", "90 SEC",
    // "1:30" / "1：30" (minutes:seconds), "01:02:03" (hours:minutes:seconds).
    // None when the text is not a duration. Pieces may have fractions;
    // minutes and seconds are not limited to 59; negative, infinite or
    // not-a-number values are refused.
    static std::optional<double> parseDuration(const QString &text);

private:
    QUuid m_id;
};

} // namespace model
