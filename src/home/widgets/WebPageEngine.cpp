#include "home/widgets/WebPageEngine.h"

#include "home/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPluginLoader>

// Qt GUI's application-wide shared context (exported, declared in its
// private headers): Qt WebEngine needs one before its library loads, and
// makes it itself only when it is linked into the program.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

namespace home {

namespace {

struct EngineModule
{
    bool tried = false;
    WebPageEngine *engine = nullptr;
};

EngineModule &module()
{
    static EngineModule m;
    return m;
}

} // namespace

WebPageEngine *webPageEngine()
{
    EngineModule &m = module();
    if (m.tried)
        return m.engine;
    m.tried = true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (!qt_gl_global_share_context()) {
        // What Qt WebEngine's own start-up does, made when it is first needed.
        // Where no context can be made (offscreen without a display), the
        // engine draws in software; it wants the shared one all the same.
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        context->create();
        qt_gl_set_global_share_context(context);
    }
    // Only the module the build made: no search path, nothing a user or a
    // page could point elsewhere.
    QPluginLoader loader(QDir(QStringLiteral(KORVANA_WEB_ENGINE_DIR)).filePath(QStringLiteral(KORVANA_WEB_ENGINE_FILE)));
    QObject *instance = loader.instance();
    m.engine = qobject_cast<WebPageEngine *>(instance);
    if (!m.engine)
        qCWarning(lcHome()).noquote() << "web pages: the web engine module did not load:" << loader.errorString();
    return m.engine;
}

bool isWebPageEngineLoaded()
{
    return module().engine != nullptr;
}

} // namespace home
