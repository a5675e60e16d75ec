// The compact JSON text of an answer, written as its members come: the
// bytes QJsonDocument writes for the same object (members in name order,
// numbers in their shortest form, texts in UTF-8 with the same escapes),
// without the tree it builds first, which cost the service more than the
// operation's own work.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace ravelo::posd {

class JsonObjectText
{
public:
    // A member of that name already set is replaced, as QJsonObject::insert does.
    JsonObjectText &set(const QString &name, QStringView text);
    JsonObjectText &set(const QString &name, bool value);
    JsonObjectText &set(const QString &name, int value);
    JsonObjectText &set(const QString &name, double value);
    // value: JSON text already made (an array of objects).
    JsonObjectText &setJson(const QString &name, QByteArray value);
    QByteArray text() const;

private:
    std::vector<std::pair<QString, QByteArray>> m_members; // by name
};

// text as a JSON string, quotes included.
void appendJsonString(QByteArray &out, QStringView text);

} // namespace ravelo::posd
