// Checks one translation table before it is compiled, so that a slip in a
// table fails the build instead of showing the wrong text:
//   - the file translations/<lang>/<area>.ts holds exactly one context, named
//     <area> (lookups ask for the caller's area by that name);
//   - a source text has one translation in the file (a second, different one
//     would make the shown text depend on which one the compiler keeps);
//   - a translation keeps the placeholders of its source ("%@", "%lld", "%lf", "%d",
//     "%1$@" …), so no value is dropped or shown twice; so does each form
//     of a counted (numerus) message.
//
//   korvana_tscheck <file.ts>...     exit status 1 and one line per fault

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {

QStringList placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("%(?:\\d+\\$)?(?:@|lld|ld|lf|d)"));
    QStringList out;
    QString withoutEscapes = text;
    withoutEscapes.replace(QStringLiteral("%%"), QString());
    auto it = re.globalMatch(withoutEscapes);
    while (it.hasNext())
        out.append(it.next().captured());
    // Positions may reorder; the set of values used must stay the same.
    out.sort();
    return out;
}

int checkFile(const QString &path, QTextStream &err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << path << ": cannot be read\n";
        return 1;
    }
    const QString area = QFileInfo(path).completeBaseName();
    int faults = 0;
    int contexts = 0;
    QHash<QString, QString> seen;
    QString context;
    QString source;
    QString translation;
    QStringList forms;
    bool inMessage = false;
    bool numerus = false;

    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("context")) {
                ++contexts;
            } else if (name == QLatin1String("name") && !inMessage) {
                context = xml.readElementText();
                if (context != area) {
                    err << path << ":" << xml.lineNumber() << ": context \"" << context
                        << "\" should be named after its file, \"" << area << "\"\n";
                    ++faults;
                }
            } else if (name == QLatin1String("message")) {
                inMessage = true;
                numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
                source.clear();
                translation.clear();
                forms.clear();
            } else if (name == QLatin1String("source") && inMessage) {
                source = xml.readElementText();
            } else if (name == QLatin1String("translation") && inMessage && !numerus) {
                translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == QLatin1String("numerusform") && inMessage && numerus) {
                forms.append(xml.readElementText());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            inMessage = false;
            if (numerus) {
                translation = forms.join(QStringLiteral(" | "));
                for (const QString &form : std::as_const(forms)) {
                    if (!form.isEmpty() && placeholders(source) != placeholders(form)) {
                        err << path << ":" << xml.lineNumber() << ": \"" << form
                            << "\" does not keep the placeholders of \"" << source << "\"\n";
                        ++faults;
                    }
                }
            }
            const auto previous = seen.constFind(source);
            if (previous != seen.constEnd() && *previous != translation) {
                err << path << ":" << xml.lineNumber() << ": \"" << source
                    << "\" has two translations: \"" << *previous << "\" and \"" << translation << "\"\n";
                ++faults;
            }
            seen.insert(source, translation);
            if (!numerus && !translation.isEmpty() && placeholders(source) != placeholders(translation)) {
                err << path << ":" << xml.lineNumber() << ": \"" << translation
                    << "\" does not keep the placeholders of \"" << source << "\"\n";
                ++faults;
            }
        }
    }
    if (xml.hasError()) {
        err << path << ":" << xml.lineNumber() << ": " << xml.errorString() << "\n";
        ++faults;
    }
    if (contexts != 1) {
        err << path << ": holds " << contexts << " contexts; one is expected\n";
        ++faults;
    }
    return faults;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    int faults = 0;
    const QStringList files = app.arguments().mid(1);
    for (const QString &f : files)
        faults += checkFile(f, err);
    return faults == 0 ? 0 : 1;
}
