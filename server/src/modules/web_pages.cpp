// The web application's link pages, as small stand-ins rendered here, so
// that every link the desktop client hands out leads somewhere when it runs
// against this backend:
//
//   GET  /r/<token>                       a review version for the client
//   POST /r/<token>                       the client's feedback or approval
//   GET  /r/<token>/images/<shot>/<n>     a frozen reference image
//   GET  /invite/<token>                  what a project invite joins
//   GET  /team-invite/<token>             what a team invite joins
//   GET  /s/<token>                       a project's public shot list
//   GET  /s/<token>/images/<shot>/<n>     its reference images
//   GET  /web-assets/web.css, web.js
//
// Everything a page shows is in the HTML it answers (it reads with script
// turned off; web.js only adds conveniences). User text is HTML-escaped and
// never becomes markup; the pages carry the content security policy of the
// idea pages (modules/page_support.h). The link's token is the only key: the
// SQL of 0350_web_pages.sql decides what it opens and answers nothing for a
// link that is switched off, expired, deleted or unknown, and the pages then
// say that the link is not available, without any of its content.
//
// The feedback form is a plain form post without cookies or a session, so
// there is nothing for another site to ride on: a post needs the token, as
// the page does. Lengths are checked here and in SQL; SQL limits each
// address to 30 submissions an hour per version. A post answers with a
// redirect to the page (so a reload does not send it again), or with the
// page and the reason when it was refused, the typed text kept in its form.
// The form states the limit of its text beside the field; it does not cut
// what is pasted into it (a browser's maxlength would, without a word), so
// that a text over the limit reaches the server and comes back with the
// reason. A post of up to kMaxFormBytes is read for that, far more than the
// limit takes; only a larger one comes back without its text.
// Each form carries an id of its own: the same form sent twice (pressed
// twice, or sent again after its answer was lost) is stored once.
//
// Texts follow "?lang=zh-Hans|zh-Hant|en", else the browser's
// Accept-Language, else Simplified Chinese.
#include "core/ServerContext.h"
#include "modules.h"
#include "modules/page_support.h"
#include "storage/StorageService.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace webpages {

namespace {

// ---------------------------------------------------------------- language

enum class Lang { Hans, Hant, En };

// One text of the pages in its three languages, as plain UTF-8 pointers so that a whole table of
// them can be constexpr. The place marks (%1, %2) have to be the same in all three, as the callers
// fill them without looking at the language.
struct Phrase
{
    const char *hans;
    const char *hant;
    const char *en;
};

// Picks the language's text and leaves its place marks for the caller to fill. The result is plain
// text: it still has to go through esc before it becomes part of a page.
QString tx(Lang lang, const Phrase &p)
{
    return QString::fromUtf8(lang == Lang::Hans ? p.hans : lang == Lang::Hant ? p.hant : p.en);
}

const QString &langCode(Lang lang)
{
    // Indexed by the enum's value, so the order here has to stay that of Lang: Hans, Hant, En.
    // These codes go into the lang attribute, the form's hidden field and the redirect, and langOf
    // reads each of them back to the same language.
    static const QString codes[] = {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en")};
    return codes[int(lang)];
}

// Maps a language tag to one of the three languages, whatever its letter case, or to none when the
// pages do not speak it. "zh-Hant-HK" and "zh-TW" give Hant, "zh-CN" and plain "zh" give Hans,
// "en-GB" gives En, "fr" gives none.
std::optional<Lang> langOf(const QString &tag)
{
    const QString t = tag.trimmed().toLower();
    if (t == QLatin1String("zh-hant") || t.startsWith(QLatin1String("zh-hant-")) || t == QLatin1String("zh-tw")
        || t == QLatin1String("zh-hk") || t == QLatin1String("zh-mo"))
        return Lang::Hant;
    // This has to come after the traditional tags above: "zh-tw" starts with "zh-" too and would
    // otherwise end up as simplified.
    if (t == QLatin1String("zh") || t.startsWith(QLatin1String("zh-")))
        return Lang::Hans;
    if (t == QLatin1String("en") || t.startsWith(QLatin1String("en-")))
        return Lang::En;
    return std::nullopt;
}

// "?lang=" (also a form's "lang" field), else the first language of
// Accept-Language (by weight) that the pages speak.
Lang pickLanguage(const HttpRequest &req, const QString &formLang = {})
{
    // The form's language goes before the address's, so that a refused post comes back in the
    // language it was written in. A tag the pages do not speak is passed over and the next source
    // is asked.
    for (const QString &chosen : {formLang, req.queryValue(QStringLiteral("lang"))})
        if (const auto l = langOf(chosen); l && !chosen.isEmpty())
            return *l;
    struct Weighted
    {
        double q;
        int order;
        Lang lang;
    };
    // Holds just the languages the pages speak. For "fr, en;q=0.8, zh-TW;q=0.9" the French entry
    // is dropped, En comes in with 0.8 and Hant with 0.9, and Hant is the answer.
    QList<Weighted> found;
    const QStringList parts = QString::fromLatin1(req.header("accept-language")).split(u',', Qt::SkipEmptyParts);
    // At most 32 entries are looked at, which bounds the work a very long header can cause.
    for (int i = 0; i < parts.size() && i < 32; ++i) {
        const QStringList bits = parts.at(i).split(u';');
        // An entry without a weight counts as 1, the highest that the header's rules know.
        double q = 1;
        for (qsizetype b = 1; b < bits.size(); ++b) {
            const QString bit = bits.at(b).trimmed();
            // A weight that is not a number reads as 0, and the entry is then dropped below like
            // one the browser excluded with "q=0".
            if (bit.startsWith(QLatin1String("q=")))
                q = bit.mid(2).toDouble();
        }
        if (const auto l = langOf(bits.at(0)); l && q > 0)
            found.append({q, i, *l});
    }
    // The sort has to be stable: entries of equal weight keep the order of the header, so "en, zh"
    // gives English and "zh, en" Chinese.
    std::stable_sort(found.begin(), found.end(), [](const Weighted &a, const Weighted &b) { return a.q > b.q; });
    return found.isEmpty() ? Lang::Hans : found.first().lang;
}

namespace T {
// The phrases hold no markup. Those with place marks are filled by the code that uses them, and a
// new mark needs a matching argument there.
constexpr Phrase reviewKind{"客户审阅", "客戶審閱", "Client review"};
constexpr Phrase published{"发布于 %1", "發佈於 %1", "Published %1"};
constexpr Phrase validUntil{"链接有效至 %1", "連結有效至 %1", "Link valid until %1"};
constexpr Phrase shotCount{"%1 个镜头", "%1 個鏡頭", "%1 shots"};
// The singular has a phrase of its own because "1 shots" would be wrong in English; both the
// review page and the share page choose it when there is exactly one shot.
constexpr Phrase oneShot{"1 个镜头", "1 個鏡頭", "1 shot"};
constexpr Phrase shot{"镜头 %1", "鏡頭 %1", "Shot %1"};
constexpr Phrase picture{"画面内容", "畫面內容", "Picture"};
constexpr Phrase dialogue{"台词", "台詞", "Dialogue"};
constexpr Phrase note{"备注", "備註", "Note"};
// The first mark is the shot's number as the team wrote it, the second the image's place in the
// shot, counted from 1.
constexpr Phrase imageAlt{"镜头 %1 的参考图 %2", "鏡頭 %1 的參考圖 %2", "Shot %1, reference image %2"};
constexpr Phrase commentShot{"对这个镜头提意见", "對這個鏡頭提意見", "Comment on this shot"};
constexpr Phrase overall{"整体反馈", "整體回饋", "Overall feedback"};
constexpr Phrase overallHint{"对整个版本的意见，不针对某个镜头。", "對整個版本的意見，不針對某個鏡頭。",
                             "Feedback on the whole version rather than on one shot."};
constexpr Phrase yourName{"你的名字", "你的名字", "Your name"};
constexpr Phrase yourFeedback{"意见", "意見", "Your feedback"};
constexpr Phrase send{"提交反馈", "送出回饋", "Send feedback"};
constexpr Phrase approvalTitle{"确认版本", "確認版本", "Approval"};
constexpr Phrase approvalHint{"认可这个版本时，在这里确认。团队会在应用里看到你的确认。",
                              "認可這個版本時，在這裡確認。團隊會在應用程式裡看到你的確認。",
                              "When you are happy with this version, approve it here. The team sees your approval "
                              "in the application."};
constexpr Phrase approvalNote{"附言（选填）", "附言（選填）", "Note (optional)"};
constexpr Phrase approve{"确认此版本", "確認此版本", "Approve this version"};
constexpr Phrase approved{"已确认此版本", "已確認此版本", "Approved this version"};
constexpr Phrase teamReply{"团队回复", "團隊回覆", "Reply from the team"};
constexpr Phrase handled{"已处理", "已處理", "Handled"};
constexpr Phrase noFeedback{"还没有反馈。", "還沒有回饋。", "No feedback yet."};
constexpr Phrase visibleToAll{"持有此链接的人都能看到这里的反馈和回复。", "持有此連結的人都能看到這裡的回饋和回覆。",
                              "Everyone with this link can read the feedback and the replies here."};
constexpr Phrase sentComment{"反馈已提交，谢谢！", "回饋已送出，謝謝！", "Thank you, your feedback was sent."};
constexpr Phrase sentApproval{"已确认此版本，谢谢！", "已確認此版本，謝謝！", "Thank you, you approved this version."};
constexpr Phrase needName{"请填写你的名字。", "請填寫你的名字。", "Please enter your name."};
constexpr Phrase needBody{"请填写意见内容。", "請填寫意見內容。", "Please write your feedback."};
// The general wording, used when the database finds a text too long: at that point it is not known
// which field it was or by how much. The two phrases after it name the field and the length
// counted here.
constexpr Phrase tooLong{"内容过长：名字最多 60 个字，意见最多 2000 个字。", "內容過長：名字最多 60 個字，意見最多 2000 個字。",
                         "Too long: at most 60 characters for the name and 2000 for the text."};
constexpr Phrase nameTooLong{"内容过长：名字最多 60 个字，这里有 %1 个字。", "內容過長：名字最多 60 個字，這裡有 %1 個字。",
                             "Too long: the name takes at most 60 characters; this one has %1."};
constexpr Phrase bodyTooLong{"内容过长：意见最多 2000 个字，这段有 %1 个字。请删减后再提交，内容已为你保留。",
                             "內容過長：意見最多 2000 個字，這段有 %1 個字。請刪減後再送出，內容已為你保留。",
                             "Too long: the text takes at most 2000 characters; this one has %1. Please shorten it "
                             "and send it again; it is kept below."};
// For a post whose text was not taken over, so it makes no promise that the text is kept, unlike
// the phrase before it.
constexpr Phrase postTooLarge{"内容过长：意见最多 2000 个字，这次提交的内容太大，未能保留。",
                              "內容過長：意見最多 2000 個字，這次送出的內容太大，未能保留。",
                              "Too long: the text takes at most 2000 characters; what was sent was too large to keep."};
constexpr Phrase limitNote{"最多 %1 个字", "最多 %1 個字", "Up to %1 characters"};
constexpr Phrase tooMany{"提交较频繁，请稍后再试。", "提交較頻繁，請稍後再試。",
                         "Too many submissions, please try again later."};
constexpr Phrase invalid{"无法提交：内容无效。", "無法送出：內容無效。", "This could not be sent."};
constexpr Phrase unavailableTitle{"链接已失效", "連結已失效", "This link is no longer available"};
constexpr Phrase reviewUnavailable{"这个审阅链接已关闭、已过期或不存在。如需查看，请联系发给你链接的人。",
                                   "這個審閱連結已關閉、已過期或不存在。如需查看，請聯絡發給你連結的人。",
                                   "This review link was switched off, has expired or does not exist. Please ask "
                                   "the person who sent it to you."};
constexpr Phrase shareKind{"分镜", "分鏡", "Storyboard"};
constexpr Phrase readOnly{"只读，无需登录", "唯讀，無需登入", "Read only, no sign-in needed"};
constexpr Phrase client{"客户：%1", "客戶：%1", "Client: %1"};
constexpr Phrase framing{"景别", "景別", "Framing"};
constexpr Phrase movement{"运镜", "運鏡", "Movement"};
constexpr Phrase duration{"时长", "時長", "Duration"};
constexpr Phrase seconds{"%1 秒", "%1 秒", "%1 s"};
constexpr Phrase noShots{"还没有镜头。", "還沒有鏡頭。", "No shots yet."};
constexpr Phrase shareUnavailable{"这个公开链接已关闭或不存在。", "這個公開連結已關閉或不存在。",
                                  "This public link was switched off or does not exist."};
constexpr Phrase inviteKind{"邀请", "邀請", "Invitation"};
constexpr Phrase inviteProject{"邀请你加入项目", "邀請你加入專案", "You are invited to join the project"};
constexpr Phrase inviteTeam{"邀请你加入团队", "邀請你加入團隊", "You are invited to join the team"};
constexpr Phrase permission{"加入后的权限：%1", "加入後的權限：%1", "You join with: %1"};
constexpr Phrase role{"加入后的身份：%1", "加入後的身分：%1", "You join as: %1"};
constexpr Phrase noExpiry{"链接长期有效", "連結長期有效", "The link does not expire"};
constexpr Phrase howToJoin{"如何加入", "如何加入", "How to join"};
constexpr Phrase step1{"复制下面的链接。", "複製下面的連結。", "Copy the link below."};
// One wording serves project and team invites alike, so it has to hold for both.
constexpr Phrase step2{"打开 Velotide 桌面应用并登录。切回应用时，它会认出剪贴板里的邀请链接并打开「加入项目 / 团队」；"
                       "也可以在项目库点「加入项目」，把链接粘贴进去。",
                       "打開 Velotide 桌面應用程式並登入。切回應用程式時，它會認出剪貼簿裡的邀請連結並打開「加入專案 / 團隊」；"
                       "也可以在專案庫點「加入專案」，把連結貼上。",
                       "Open the Velotide desktop application and sign in. When you switch back to it, it "
                       "recognises the invite link on the clipboard and opens \"Join a Project / Team\"; or "
                       "choose \"Join Project\" in the library and paste the link there."};
constexpr Phrase step3{"点「加入」。", "點「加入」。", "Press \"Join\"."};
constexpr Phrase inviteLink{"邀请链接", "邀請連結", "Invite link"};
constexpr Phrase copyLink{"复制链接", "複製連結", "Copy link"};
constexpr Phrase copied{"已复制", "已複製", "Copied"};
constexpr Phrase inviteInvalidTitle{"邀请链接不可用", "邀請連結無法使用", "This invite link cannot be used"};
constexpr Phrase revoked{"这个邀请链接已被撤销。", "這個邀請連結已被撤銷。", "This invite link was revoked."};
constexpr Phrase expired{"这个邀请链接已过期。", "這個邀請連結已過期。", "This invite link has expired."};
constexpr Phrase unknownInvite{"这个邀请链接不存在。", "這個邀請連結不存在。", "This invite link does not exist."};
// Follows each of the three reasons above as a second paragraph of the same page.
constexpr Phrase askAgain{"请向邀请你的人要一个新链接。", "請向邀請你的人要一個新連結。",
                          "Please ask the person who invited you for a new link."};
// The first four name the permission of a project invite, the next two the role of a team invite;
// invitePage chooses between them.
constexpr Phrase viewer{"仅查看", "僅檢視", "View only"};
constexpr Phrase status{"可改状态", "可改狀態", "Can change status"};
constexpr Phrase editor{"可编辑", "可編輯", "Can edit"};
constexpr Phrase admin{"项目管理员", "專案管理員", "Project admin"};
constexpr Phrase member{"成员", "成員", "Member"};
constexpr Phrase teamAdmin{"管理员", "管理員", "Admin"};
constexpr Phrase badRequest{"请求无效", "請求無效", "Bad request"};
} // namespace T

// ---------------------------------------------------------------- limits

// The longest name and text a post takes, in characters (code points, a
// line break one), as the SQL of the feedback checks them too.
constexpr int kNameLimit = 60;
// The two limits are also written out as numbers in the phrases above, and the name's in the
// form's maxlength. A change here has to be made there and in the SQL as well, or the page states
// one limit and enforces another.
constexpr int kBodyLimit = 2000;
// The largest post read to answer it with its text kept.
constexpr qsizetype kMaxFormBytes = 1024 * 1024;

// ---------------------------------------------------------------- HTML

QString esc(const QString &text)
{
    // Builds a new text in one pass over the characters, so the "&" of an entity just written is
    // not escaped again: a<b & c becomes a&lt;b &amp; c. Both kinds of quotes are covered, which
    // makes the result fit for attribute values as well as for element text.
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Times as the pages show them: the server's local time, in the page's
// language, inside <time> with the exact instant (web.js shows it in the
// reader's own time zone).
QString timeElement(const QString &iso, Lang lang)
{
    // A time that cannot be read, an empty one included, gives an empty string rather than an
    // error, and the sentence around it then stands without a date.
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid())
        return {};
    const QDateTime local = t.toLocalTime();
    // English takes its month names from a fixed English locale, not from the server's own. The
    // Chinese form is made of numbers and the three date characters, which both scripts write the
    // same way.
    const QString shown = lang == Lang::En ? QLocale(QLocale::English).toString(local, QStringLiteral("MMM d, yyyy HH:mm"))
                                           : local.toString(QStringLiteral("yyyy年M月d日 HH:mm"));
    // The result is markup, so callers put it in without esc; escaping it again would show the
    // tags as text. On a server at UTC+8, 2024-05-01T04:30:00Z gets that instant as its datetime
    // attribute and "May 1, 2024 12:30" as its text.
    return QStringLiteral("<time datetime=\"%1\">%2</time>").arg(esc(t.toUTC().toString(Qt::ISODate)), esc(shown));
}

// Text with its line breaks kept (the style sheet shows them).
QString textBlock(const QString &cls, const QString &text)
{
    // The class goes in as it is, so it has to be a fixed name from the code; only the text is
    // escaped.
    return QStringLiteral("<p class=\"%1\">%2</p>").arg(cls, esc(text));
}

// The one way an HTML page leaves this file: it adds the shared policy headers and asks search
// engines to stay away, as a link's address is all it takes to open the page.
HttpResponse htmlResponse(int status, const QString &html)
{
    HttpResponse r = pages::withPagePolicy(HttpResponse::raw(status, html.toUtf8(), "text/html; charset=utf-8"));
    r.header("X-Robots-Tag", "noindex, nofollow");
    return r;
}

// The frame around a page. Title and kind are plain text and are escaped here, while pageClass and
// body are put in as they are: the caller has to have escaped all user text in the body.
QString document(Lang lang, const QString &title, const QString &kind, const QString &pageClass, const QString &body)
{
    // All five values go in with a single arg call on purpose. Chained calls would search the
    // values already put in, so that a title or feedback text containing "%4" would have it
    // replaced.
    return QStringLiteral("<!doctype html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<meta name=\"referrer\" content=\"no-referrer\">\n<title>%2</title>\n"
                          "<link rel=\"stylesheet\" href=\"/web-assets/web.css\">\n"
                          "<script src=\"/web-assets/web.js\" defer></script>\n</head>\n"
                          "<body class=\"%3\">\n<header class=\"masthead\"><span class=\"brand\">Velotide</span>"
                          "<span class=\"kind\">%4</span></header>\n<main>\n%5</main>\n</body>\n</html>\n")
        .arg(langCode(lang), esc(title), pageClass, esc(kind), body);
}

// A page that says a link opens nothing, without anything of its content.
HttpResponse unavailablePage(Lang lang, const QString &kind, const QString &title, const QStringList &lines)
{
    // Title and lines are plain text and are escaped here. Callers pass fixed phrases, never
    // anything of what the link once showed.
    QString body = QStringLiteral("<section class=\"gone\" id=\"unavailable\">\n<h1>%1</h1>\n").arg(esc(title));
    for (const QString &line : lines)
        body += QStringLiteral("<p>%1</p>\n").arg(esc(line));
    body += QStringLiteral("</section>\n");
    // The status is 404 whatever the reason, be it a link that was closed or one that never
    // existed.
    return htmlResponse(404, document(lang, title, kind, QStringLiteral("page unavailable"), body));
}

// Shared by the page and the post, so that a link that opens nothing looks the same to both.
HttpResponse reviewUnavailable(Lang lang)
{
    return unavailablePage(lang, tx(lang, T::reviewKind), tx(lang, T::unavailableTitle),
                           {tx(lang, T::reviewUnavailable)});
}

// ---------------------------------------------------------------- input

// Link tokens are letters, digits, "-" and "_"; anything else opens nothing
// and is not looked up.
bool isTokenText(const QString &token)
{
    // Static, so the pattern is compiled once; worker threads may share it, since matching does
    // not change it and the language makes its first construction thread-safe.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re.match(token).hasMatch();
}

// Reads an id in its plain form of 36 characters and gives none for anything of another shape.
// Letters may be of either case; uuidText later writes them in lower case.
std::optional<QUuid> uuidParam(const QString &text)
{
    // The shape is checked first because QUuid::fromString answers a bad text with the null id
    // instead of an error, and that would pass for a real value.
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// Images are counted from 1. "1" to "999" are accepted, while "0", "007" and "1000" give none, so
// each image has one address.
std::optional<int> imageIndex(const QString &text)
{
    // The three digits are also what keeps toInt from overflowing. The pages stop their image
    // lists at 999 to match.
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,2}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

// The form ids have in addresses, in SQL parameters and in the comparison with a version's shot
// ids: lower case, without braces.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// An application/x-www-form-urlencoded body; the first value of a name wins.
// None when it is not valid UTF-8.
std::optional<QHash<QString, QString>> parseForm(const QByteArray &body)
{
    // Splits at "&" and then at the first "=", so a value may itself contain "=". An empty piece,
    // as in "a=1&&b=2", is skipped, and an empty body gives an empty form rather than none.
    QHash<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // A name without "=" counts as sent with an empty value.
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // The plus signs have to be turned into spaces before the percent decoding: "a+b%2Bc" then
        // gives "a b+c". The other way round the encoded plus would become a space too.
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QByteArray rawName = QByteArray::fromPercentEncoding(name);
        const QByteArray rawValue = QByteArray::fromPercentEncoding(value);
        const QString n = QString::fromUtf8(rawName);
        const QString v = QString::fromUtf8(rawValue);
        // Bytes that are not valid UTF-8 are decoded to replacement characters, which do not
        // encode back to the same bytes. The comparison finds that, and the whole form is refused
        // instead of storing a changed text.
        if (n.toUtf8() != rawName || v.toUtf8() != rawValue)
            return std::nullopt;
        if (!out.contains(n))
            out.insert(n, v);
    }
    return out;
}

// Control characters other than tab and line breaks (NUL included) make a
// text unusable; a name takes no line breaks either.
bool isCleanText(const QString &text, bool multiLine)
{
    // Looks at single UTF-16 units, which is enough as all the refused characters lie below
    // U+00A0. Tabs pass in either mode; line breaks pass only when multiLine is set.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || (multiLine && (u == u'\n' || u == u'\r')))
            continue;
        // The two ranges are the control characters below the space and those from DEL (U+007F) to
        // U+009F.
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- images

// The type of an image by its first bytes; none for anything that is not one
// of the picture formats browsers show (a stored object is never served
// under the type its uploader claimed).
std::optional<QByteArray> imageType(const QByteArray &head)
{
    // The checks need at most the first 12 bytes. Data shorter than a signature simply does not
    // match, so an empty file ends at none.
    if (head.startsWith("\xFF\xD8\xFF"))
        return QByteArray("image/jpeg");
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArray("image/png");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArray("image/gif");
    // RIFF is a container that sound files use too, so the format name in bytes 8 to 11 has to be
    // looked at as well.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QByteArray("image/webp");
    // In this family of files the first four bytes are a length that varies; "ftyp" follows at
    // byte 4 and the brand at byte 8. Video files begin the same way, which is why only the listed
    // brands are taken.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        const QByteArray brand = head.mid(8, 4);
        if (brand == "avif" || brand == "avis")
            return QByteArray("image/avif");
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1")
            return QByteArray("image/heic");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the service

struct FormEcho
{
    QString at; // "approve", "overall" or a shot id: the form that was sent
    // Name and text are kept as they were sent, apart from the line breaks of the text, so that
    // the person gets their own typing back.
    QString name;
    QString body;
    // The reason shown above the form, as plain text in the page's language; while it is empty no
    // notice appears.
    QString error;
};

// Serves the link pages. One object handles requests of several threads at once and keeps nothing
// between them but the reference to the context: what a handler needs comes from the request and
// from the database.
class WebPages
{
public:
    explicit WebPages(ServerContext &ctx) : m_ctx(ctx) {}

    void registerRoutes();

private:
    // Runs statements as the service role: the functions of 0350_web_pages.sql
    // are granted to no one else. Throws DbError.
    void asService(const std::function<void(Tx &)> &work, bool readOnly);
    // The one value a read-only function answers, as text; none when it is
    // null (the link opens nothing). Throws DbError.
    std::optional<QString> callText(const QByteArray &sql, const Params &params);
    // The same for a function that answers JSON.
    QJsonValue callJson(const QByteArray &sql, const Params &params);

    HttpResponse reviewPage(HttpRequest &req);
    HttpResponse reviewPost(HttpRequest &req);
    // Draws the review page for both handlers. sentKind and sentAt say which form gets the thanks
    // after a stored post; echo carries a refused post back into its form. The two are not used
    // together: a caller sets one or neither.
    HttpResponse renderReview(Lang lang, const QString &token, const QJsonObject &page, const QString &sentKind,
                              const QString &sentAt, const std::optional<FormEcho> &echo, int status);
    // Serves the images of both kinds of links. The statement passed in decides whether the token
    // may open the image, and takes token, shot and index in that order.
    HttpResponse image(HttpRequest &req, const QByteArray &sql);
    HttpResponse invitePage(HttpRequest &req, bool team);
    HttpResponse sharePage(HttpRequest &req);
    // Needed for the invite link alone, which people copy out of the page; the other addresses in
    // the pages are relative to the server.
    QString absoluteLink(const QString &path) const;

    // Not owned: the context has to outlive this object.
    ServerContext &m_ctx;
};

// Hands the work to the database under the service role, together with the matching role claim.
// The caller states whether it only reads; in this file the storing of feedback is the one call
// that does not.
void WebPages::asService(const std::function<void(Tx &)> &work, bool readOnly)
{
    m_ctx.db->runAs(QStringLiteral("service_role"), QByteArrayLiteral("{\"role\":\"service_role\"}"), work, nullptr,
                    readOnly);
}

std::optional<QString> WebPages::callText(const QByteArray &sql, const Params &params)
{
    std::optional<QString> out;
    asService(
        [&](Tx &tx) {
            const PgResult r = tx.exec(sql, params);
            // Both cases mean that the link opens nothing: no row, and a row whose value is null.
            // An empty text is a value and is passed on.
            if (r.rowCount() == 1 && !r.isNull(0, 0))
                out = r.text(0, 0);
        },
        true);
    return out;
}

// The statement has to cast its JSON to text, since callText reads text.
QJsonValue WebPages::callJson(const QByteArray &sql, const Params &params)
{
    const std::optional<QString> text = callText(sql, params);
    // Without a text the result is a null value, for which isObject is false. Callers rely on that
    // to tell a link that opens nothing from a page with content.
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonValue();
}

QString WebPages::absoluteLink(const QString &path) const
{
    QString base = m_ctx.apiUrl();
    // The paths given here begin with "/", so slashes at the end of the base are taken off first,
    // however many there are, or the link would hold two in a row.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + path;
}

// Shows nothing but the status number, so no detail of the error reaches the reader. The language
// only sets the lang attribute here.
HttpResponse failurePage(Lang lang, int status)
{
    return htmlResponse(status, document(lang, QStringLiteral("Velotide"), QStringLiteral("Velotide"),
                                         QStringLiteral("page"),
                                         QStringLiteral("<section class=\"gone\"><h1>%1</h1></section>\n").arg(status)));
}

// For database errors that are neither a lost connection nor a refusal that the page can explain.
HttpResponse serverFailure(Lang lang)
{
    return failurePage(lang, 500);
}

// A database that did not answer (in time): not the page's own failure. It
// goes on to the request's bound, which answers 503 (see registerRoutes).
void passOnUnavailable(const DbError &e)
{
    // Has to be called first in a handler's catch block. It throws for a lost connection and
    // returns for any other error, and the handler then goes on to its own answer; without the
    // call an outage would be shown as a 500.
    if (Database::isConnectionLost(e.error.sqlstate))
        throw e;
}

// The answer of a page, or of one of its images, that the database did not
// serve within the request's bound.
HttpResponse databaseUnavailable(const HttpRequest &req, const PgError &)
{
    // An image is asked for by an img element, which has no use for a page of HTML, so its answer
    // has an empty body.
    if (req.path.contains(QLatin1String("/images/")))
        return pages::withPagePolicy(HttpResponse::raw(503, QByteArray(), "text/plain"));
    // Only the address and the browser's header are asked for the language: the form of a post is
    // not parsed at this point.
    return failurePage(pickLanguage(req), 503);
}

// ---- /r/<token>

HttpResponse WebPages::reviewPage(HttpRequest &req)
{
    // The order of the steps matters: the language comes first because even the refusals are
    // pages, then the shape of the token, and only then the database.
    const Lang lang = pickLanguage(req);
    const QString token = req.param(QStringLiteral("token"));
    if (!isTokenText(token))
        return reviewUnavailable(lang);
    QJsonValue page;
    try {
        page = callJson("select app_private.web_review_page($1)::text", {token});
    } catch (const DbError &e) {
        passOnUnavailable(e);
        return serverFailure(lang);
    }
    // The function answered null, so the link opens nothing; the reader is not told which of the
    // reasons it was.
    if (!page.isObject())
        return reviewUnavailable(lang);
    // Set by the redirect after a post. Only the two known words are accepted; any other value is
    // cleared and no thanks are shown.
    QString sentKind = req.queryValue(QStringLiteral("sent"));
    if (sentKind != QLatin1String("comment") && sentKind != QLatin1String("approved"))
        sentKind.clear();
    // The "at" value can be any text from the address. It is only compared with the names of the
    // forms and never written into the page.
    return renderReview(lang, token, page.toObject(), sentKind, req.queryValue(QStringLiteral("at")), std::nullopt,
                        200);
}

HttpResponse WebPages::renderReview(Lang lang, const QString &token, const QJsonObject &page, const QString &sentKind,
                                    const QString &sentAt, const std::optional<FormEcho> &echoed, int status)
{
    // A field that the answer lacks reads as empty text, 0 or an empty list, so an incomplete
    // answer still gives a page.
    const QString project = page.value(QLatin1String("project_name")).toString();
    const QString title = page.value(QLatin1String("title")).toString();
    const QString version = QStringLiteral("V%1").arg(page.value(QLatin1String("version")).toInteger());
    const QJsonArray shots = page.value(QLatin1String("shots")).toArray();
    const QJsonArray feedback = page.value(QLatin1String("feedback")).toArray();
    // The forms post to the address of the page itself. The token needs no encoding here, as both
    // callers have checked its characters.
    const QString action = QStringLiteral("/r/") + token;

    // Feedback by where it belongs: a shot's id, "overall", "approve".
    QHash<QString, QList<QJsonObject>> threads;
    // The shots of this version, used twice below: to place a refused post and to place the stored
    // feedback.
    QSet<QString> shotIds;
    for (const QJsonValue &s : shots)
        shotIds.insert(s.toObject().value(QLatin1String("id")).toString());
    // A refused post shows in the form it came from (a shot this version
    // does not have: the whole version's form).
    std::optional<FormEcho> echo = echoed;
    // Without this step, the typed text and the reason for a shot that is not on the page would
    // not appear anywhere.
    if (echo && echo->at != QLatin1String("approve") && !shotIds.contains(echo->at))
        echo->at = QStringLiteral("overall");
    for (const QJsonValue &v : feedback) {
        const QJsonObject f = v.toObject();
        const QString shot = f.value(QLatin1String("shot_id")).toString();
        // The kind is looked at before the shot, so an approval goes to the approval section even
        // if it names a shot. A comment whose shot is not in this version goes to the overall
        // section instead of being lost.
        if (f.value(QLatin1String("kind")).toString() == QLatin1String("approved"))
            threads[QStringLiteral("approve")].append(f);
        else if (!shot.isEmpty() && shotIds.contains(shot))
            threads[shot].append(f);
        else
            threads[QStringLiteral("overall")].append(f);
    }

    // Gives the message above one form, or nothing. It is called for each place on the page, and
    // the comparison with "at" makes the message appear only where the post came from.
    auto notice = [&](const QString &at) -> QString {
        if (echo && echo->at == at && !echo->error.isEmpty())
            return QStringLiteral("<p class=\"notice error\" role=\"alert\">%1</p>\n").arg(esc(echo->error));
        if (!sentKind.isEmpty() && sentAt == at)
            return QStringLiteral("<p class=\"notice sent\" role=\"status\">%1</p>\n")
                .arg(esc(tx(lang, sentKind == QLatin1String("approved") ? T::sentApproval : T::sentComment)));
        return {};
    };
    // Draws the stored feedback of one place in the order the database gave it. A place without
    // any gives an empty string, so no empty list stands in the page.
    auto thread = [&](const QString &at) -> QString {
        const QList<QJsonObject> items = threads.value(at);
        if (items.isEmpty())
            return {};
        QString out = QStringLiteral("<ol class=\"thread\">\n");
        for (const QJsonObject &f : items) {
            const bool approval = f.value(QLatin1String("kind")).toString() == QLatin1String("approved");
            out += QStringLiteral("<li class=\"item%1\" data-feedback-id=\"%2\">\n<p class=\"who\"><span class=\"author\">%3</span>")
                       .arg(approval ? QStringLiteral(" approval") : QString(),
                            esc(f.value(QLatin1String("id")).toString()),
                            esc(f.value(QLatin1String("author_name")).toString()));
            if (approval)
                out += QStringLiteral(" · <span class=\"label\">%1</span>").arg(esc(tx(lang, T::approved)));
            out += QStringLiteral(" · ") + timeElement(f.value(QLatin1String("created_at")).toString(), lang)
                   + QStringLiteral("</p>\n");
            const QString body = f.value(QLatin1String("body")).toString();
            // An approval may come without a note, and then has no text block.
            if (!body.isEmpty())
                out += textBlock(QStringLiteral("body"), body) + u'\n';
            const QString reply = f.value(QLatin1String("reply")).toString();
            if (!reply.isEmpty()) {
                // The "handled" label belongs to the reply: feedback marked as resolved but not
                // answered does not show it.
                out += QStringLiteral("<div class=\"reply\"><p class=\"reply-label\">%1%2</p>")
                           .arg(esc(tx(lang, T::teamReply)),
                                f.value(QLatin1String("resolved")).toBool()
                                    ? QStringLiteral(" · <span class=\"handled\">%1</span>").arg(esc(tx(lang, T::handled)))
                                    : QString());
                out += textBlock(QStringLiteral("reply-text"), reply) + QStringLiteral("</div>\n");
            }
            out += QStringLiteral("</li>\n");
        }
        return out + QStringLiteral("</ol>\n");
    };
    // Draws one of the page's forms. "at" names the place and so the anchors, kind and shotId are
    // what the post sends back; for the forms of the whole version shotId is empty.
    auto form = [&](const QString &at, const QString &kind, const QString &shotId, const Phrase &bodyLabel,
                    bool bodyRequired, const Phrase &button) -> QString {
        // Only the form that the refused post came from gets its name and text back; the others
        // stay empty.
        const bool filled = echo && echo->at == at;
        // The fragment brings the browser back to the section the form stands in, also when the
        // post is refused: "overall" and "approve" are section ids, and a shot's article has
        // "shot-" before its id. The "post" id is made anew for each drawing, so a corrected form
        // sent after a refusal counts as a new post.
        QString out = QStringLiteral("<form class=\"compose\" method=\"post\" action=\"%1#%2\">\n"
                                     "<input type=\"hidden\" name=\"kind\" value=\"%3\">\n"
                                     "<input type=\"hidden\" name=\"shot\" value=\"%4\">\n"
                                     "<input type=\"hidden\" name=\"lang\" value=\"%5\">\n"
                                     "<input type=\"hidden\" name=\"post\" value=\"%6\">\n")
                          .arg(esc(action), esc(at == QLatin1String("approve") || at == QLatin1String("overall")
                                                    ? at
                                                    : QStringLiteral("shot-") + at),
                               kind, esc(shotId), langCode(lang), uuidText(QUuid::createUuid()));
        // The browser keeps the name within its limit, but reviewPost checks it again, because a
        // post need not come from this form.
        out += QStringLiteral("<label>%1<input type=\"text\" name=\"name\" maxlength=\"60\" required "
                              "autocomplete=\"name\" value=\"%2\"></label>\n")
                   .arg(esc(tx(lang, T::yourName)), filled ? esc(echo->name) : QString());
        // The limit stands beside the field (web.js counts against it as
        // one types); a longer text is not cut here but refused with its reason.
        const QString limitId = QStringLiteral("limit-") + (at == QLatin1String("approve") || at == QLatin1String("overall")
                                                                ? at
                                                                : QStringLiteral("shot-") + at);
        // The id ties the field to the text that states its limit, for screen readers. As the page
        // holds many forms, the id contains the place and stays unique. The typed text is escaped,
        // so a "</textarea>" in it does not end the field.
        out += QStringLiteral("<label>%1<textarea name=\"body\" data-limit=\"%2\" rows=\"3\" aria-describedby=\"%3\"%4>"
                              "%5</textarea><span class=\"limit\" id=\"%3\">%6</span></label>\n")
                   .arg(esc(tx(lang, bodyLabel)), QString::number(kBodyLimit), esc(limitId),
                        bodyRequired ? QStringLiteral(" required") : QString(), filled ? esc(echo->body) : QString(),
                        esc(tx(lang, T::limitNote).arg(kBodyLimit)));
        out += QStringLiteral("<button type=\"submit\">%1</button>\n</form>\n").arg(esc(tx(lang, button)));
        return out;
    };

    QString body;
    body += QStringLiteral("<section class=\"intro\">\n<p class=\"project\" id=\"project-name\">%1</p>\n"
                           "<h1 id=\"version-title\"><span class=\"version\" id=\"version-number\">%2</span> "
                           "<span class=\"title\">%3</span></h1>\n")
                .arg(esc(project), esc(version), esc(title));
    // The two dates are put in without esc because timeElement gives markup; the count is plain
    // text and is escaped.
    body += QStringLiteral("<p class=\"meta\"><span>%1</span> · <span>%2</span> · <span>%3</span></p>\n")
                .arg(tx(lang, T::published).arg(timeElement(page.value(QLatin1String("created_at")).toString(), lang)),
                     tx(lang, T::validUntil).arg(timeElement(page.value(QLatin1String("expires_at")).toString(), lang)),
                     esc(shots.size() == 1 ? tx(lang, T::oneShot) : tx(lang, T::shotCount).arg(shots.size())));
    body += QStringLiteral("<p class=\"hint\">%1</p>\n</section>\n").arg(esc(tx(lang, T::visibleToAll)));

    // The shots in their order.
    body += QStringLiteral("<section class=\"shots\">\n");
    for (const QJsonValue &v : shots) {
        const QJsonObject s = v.toObject();
        const QString id = s.value(QLatin1String("id")).toString();
        const QString number = s.value(QLatin1String("shot_number")).toString();
        // A count, not a list: the page builds the addresses from 1 upwards and learns nothing
        // about the stored objects.
        const int images = s.value(QLatin1String("images")).toInt();
        // The article's id is the target of the form's fragment and of the redirect after a post,
        // so the three have to change together.
        body += QStringLiteral("<article class=\"shot\" id=\"shot-%1\" data-shot-id=\"%1\">\n<h2 class=\"number\">%2</h2>\n")
                    .arg(esc(id), esc(tx(lang, T::shot).arg(number)));
        if (images > 0) {
            body += QStringLiteral("<div class=\"images\">");
            // Stops at 999, the highest number imageIndex accepts; an address beyond it would only
            // give a 404.
            for (int i = 1; i <= images && i <= 999; ++i)
                body += QStringLiteral("<img src=\"/r/%1/images/%2/%3\" alt=\"%4\" loading=\"lazy\">")
                            .arg(esc(token), esc(id), QString::number(i),
                                 esc(tx(lang, T::imageAlt).arg(number, QString::number(i))));
            body += QStringLiteral("</div>\n");
        }
        body += QStringLiteral("<dl class=\"fields\">\n");
        // The key is both the name of the JSON field and the class of the element, so renaming one
        // of them also touches the style sheet.
        const std::pair<const char *, const Phrase *> fields[] = {
            {"content", &T::picture}, {"dialogue", &T::dialogue}, {"note", &T::note}};
        for (const auto &[key, label] : fields) {
            const QString value = s.value(QLatin1String(key)).toString();
            if (value.isEmpty())
                continue;
            body += QStringLiteral("<dt>%1</dt><dd class=\"%2\">%3</dd>\n")
                        .arg(esc(tx(lang, *label)), QLatin1String(key), esc(value));
        }
        // The message stands above the thread, and both stand outside the folded form, so they can
        // be seen without opening it.
        body += QStringLiteral("</dl>\n") + notice(id) + thread(id);
        // The form is folded away unless a refused post came from it: then it is open, with the
        // typed text in view.
        const bool open = echo && echo->at == id;
        body += QStringLiteral("<details class=\"compose-toggle\"%1><summary>%2</summary>\n")
                    .arg(open ? QStringLiteral(" open") : QString(), esc(tx(lang, T::commentShot)));
        body += form(id, QStringLiteral("comment"), id, T::yourFeedback, true, T::send);
        body += QStringLiteral("</details>\n</article>\n");
    }
    body += QStringLiteral("</section>\n");

    // Feedback on the whole version.
    body += QStringLiteral("<section class=\"panel overall\" id=\"overall\">\n<h2>%1</h2>\n<p class=\"hint\">%2</p>\n")
                .arg(esc(tx(lang, T::overall)), esc(tx(lang, T::overallHint)));
    body += notice(QStringLiteral("overall"));
    const QString overallThread = thread(QStringLiteral("overall"));
    // The "no feedback yet" line depends on all the feedback of the version, not just on this
    // section's. If only shots or the approval have some, neither the line nor a list stands here.
    body += feedback.isEmpty() ? QStringLiteral("<p class=\"empty\">%1</p>\n").arg(esc(tx(lang, T::noFeedback)))
                               : overallThread;
    body += form(QStringLiteral("overall"), QStringLiteral("comment"), QString(), T::yourFeedback, true, T::send);
    body += QStringLiteral("</section>\n");

    // Last, the approval of the whole version.
    body += QStringLiteral("<section class=\"panel approval\" id=\"approve\">\n<h2>%1</h2>\n<p class=\"hint\">%2</p>\n")
                .arg(esc(tx(lang, T::approvalTitle)), esc(tx(lang, T::approvalHint)));
    body += notice(QStringLiteral("approve")) + thread(QStringLiteral("approve"));
    // The one form whose text may be left empty: an approval needs only a name.
    body += form(QStringLiteral("approve"), QStringLiteral("approved"), QString(), T::approvalNote, false, T::approve);
    body += QStringLiteral("</section>\n");

    // Plain text, escaped later by document. One arg call takes all four parts, so a "%3" in a
    // project's name stays as it is.
    const QString pageTitle = QStringLiteral("%1 · %2 %3 · %4").arg(project, version, title, tx(lang, T::reviewKind));
    return htmlResponse(status, document(lang, pageTitle, tx(lang, T::reviewKind), QStringLiteral("page review"), body));
}

HttpResponse WebPages::reviewPost(HttpRequest &req)
{
    const QString token = req.param(QStringLiteral("token"));
    // Only the beginning is compared, as browsers may add a charset after the type.
    const bool formPost = req.header("content-type").toLower().startsWith("application/x-www-form-urlencoded");
    // The body is too large either because it was left unread, as the route permits, or because
    // what was read is over the limit. In both cases it is not parsed.
    const bool tooLarge = formPost && (req.bodyUnread || req.body.size() > kMaxFormBytes);
    // There is no form for three reasons: another content type, a body that is too large, or one
    // that is not valid UTF-8. The large one is answered with its own reason below, the other two
    // with 400.
    const auto form = formPost && !tooLarge ? parseForm(req.body) : std::nullopt;
    // Chosen after parsing, because the form's hidden field has the first say. Without a form the
    // address and the browser's header decide.
    const Lang lang = pickLanguage(req, form ? form->value(QStringLiteral("lang")) : QString());
    if (!isTokenText(token))
        return reviewUnavailable(lang);
    if (tooLarge) {
        // Too large to read for its text: the page with the reason, on the
        // whole version's form.
        FormEcho echo;
        // Which form was sent is not known, as its fields were not read. Name and text stay empty
        // for the same reason.
        echo.at = QStringLiteral("overall");
        echo.error = tx(lang, T::postTooLarge);
        QJsonValue page;
        try {
            page = callJson("select app_private.web_review_page($1)::text", {token});
        } catch (const DbError &e) {
            passOnUnavailable(e);
            return serverFailure(lang);
        }
        if (!page.isObject())
            return reviewUnavailable(lang);
        // 413 is the HTTP status for a body that is too large; the page is still a full one that
        // can be used to send again.
        return renderReview(lang, token, page.toObject(), QString(), QString(), echo, 413);
    }
    // Without fields there is no form to give back, so this is a short page of its own and the
    // database is not asked.
    if (!form)
        return htmlResponse(400, document(lang, tx(lang, T::badRequest), tx(lang, T::reviewKind), QStringLiteral("page"),
                                          QStringLiteral("<section class=\"gone\"><h1>%1</h1></section>\n")
                                              .arg(esc(tx(lang, T::badRequest)))));

    const QString kind = form->value(QStringLiteral("kind"));
    const QString shotText = form->value(QStringLiteral("shot"));
    // The form's own id: a post sent again stores nothing new.
    const QString postText = form->value(QStringLiteral("post"));
    // None stands for two things, no id and a malformed one. The check of valid below tells them
    // apart by looking at postText again: an empty one is accepted, a malformed one refuses the
    // post.
    const std::optional<QUuid> postId = postText.isEmpty() ? std::nullopt : uuidParam(postText);
    FormEcho echo;
    echo.name = form->value(QStringLiteral("name"));
    echo.body = form->value(QStringLiteral("body"));
    // A browser sends the line breaks of a text area as CR LF, while the
    // form's limit (and the page's counter) count each as one character:
    // the text is taken with LF line breaks, so that a text the form let
    // through is not refused here as too long.
    echo.body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Has to come second. Done first, it would turn each CR LF into two line breaks; in this order
    // "a", CR, LF, "b" becomes three characters, as the page counted them.
    echo.body.replace(u'\r', u'\n');
    std::optional<QUuid> shot;
    // Collects the faults that a person using the page's own form does not normally cause. They
    // share one general message, while the mistakes of typing each get their own below.
    bool valid = kind == QLatin1String("comment") || kind == QLatin1String("approved");
    if (!shotText.isEmpty()) {
        shot = uuidParam(shotText);
        valid = valid && shot.has_value();
    }
    // Set even for a post that is not valid, so the reason finds a place on the page. An approval
    // goes to its own form whatever shot it names, and a shot's id is written in lower case to
    // match those of the version.
    echo.at = kind == QLatin1String("approved") ? QStringLiteral("approve")
              : shot                            ? uuidText(*shot)
                                                : QStringLiteral("overall");
    valid = valid && (postText.isEmpty() || postId) && isCleanText(echo.name, false) && isCleanText(echo.body, true);

    // The status of a refusal unless a branch below sets another: the form was readable but its
    // content cannot be taken.
    int status = 422;
    // The first fault found is the one reported. Only when none is found does the last branch go
    // to the database.
    if (!valid) {
        echo.error = tx(lang, T::invalid);
    } else if (echo.name.trimmed().isEmpty()) {
        echo.error = tx(lang, T::needName);
    } else if (kind == QLatin1String("comment") && echo.body.trimmed().isEmpty()) {
        // Only a comment needs a text; spaces and line breaks alone count as none.
        echo.error = tx(lang, T::needBody);
    } else if (const qsizetype n = echo.name.trimmed().toUcs4().size(); n > kNameLimit) {
        // Counts code points after trimming, so a character outside the basic plane, such as most
        // emoji, counts as one although it takes two QChars. A name of 61 characters is refused
        // and the message states 61; one of 60 passes.
        echo.error = tx(lang, T::nameTooLong).arg(n);
    } else if (const qsizetype n = echo.body.trimmed().toUcs4().size(); n > kBodyLimit) {
        echo.error = tx(lang, T::bodyTooLong).arg(n);
    } else {
        try {
            asService(
                [&](Tx &tx) {
                    // A missing shot or post id goes in as null, not as empty text, which the cast
                    // to uuid would reject. The name and text are passed untrimmed, although they
                    // were measured trimmed.
                    tx.exec("select app_private.web_review_feedback($1, $2, $3::uuid, $4, $5, $6, $7::uuid)",
                            {token, req.remoteAddress, shot ? QVariant(uuidText(*shot)) : QVariant(), kind, echo.name,
                             echo.body, postId ? QVariant(uuidText(*postId)) : QVariant()});
                },
                false);
            // After the post, the page (a reload does not send it again).
            HttpResponse r = HttpResponse::empty(303);
            // The overall and approval sections have their bare name as id, while a shot's article
            // has "shot-" before it.
            const QString anchor = echo.at == QLatin1String("approve") || echo.at == QLatin1String("overall")
                                       ? echo.at
                                       : QStringLiteral("shot-") + echo.at;
            // "sent" and "at" make reviewPage show the thanks at the right form, and the fragment
            // scrolls there. All the parts are ASCII by now (checked token, language code, known
            // kind, fixed name or id), so the conversion loses nothing.
            r.header("Location", QStringLiteral("/r/%1?lang=%2&sent=%3&at=%4#%5")
                                     .arg(token, langCode(lang), kind, echo.at, anchor)
                                     .toLatin1());
            return pages::withPagePolicy(r);
        } catch (const DbError &e) {
            passOnUnavailable(e);
            const QByteArray state = e.error.sqlstate;
            // Answered with the same page as a token that opens nothing, without giving the text
            // back.
            if (state == "RW001")
                return reviewUnavailable(lang);
            // Too many submissions: the page comes back with 429 and the typed text, so it can be
            // sent later.
            if (state == "RW002") {
                status = 429;
                echo.error = tx(lang, T::tooMany);
            } else if (state == "22001") {
                // 22001 is PostgreSQL's code for a text that is too long; the status stays 422.
                echo.error = tx(lang, T::tooLong);
            } else if (state == "22023") {
                // 22023 is PostgreSQL's code for an invalid parameter value, shown like the faults
                // collected in valid.
                echo.error = tx(lang, T::invalid);
            } else {
                return serverFailure(lang);
            }
        }
    }
    // Only refused posts get here, since a stored one has returned its redirect. The page is read
    // afresh, so the form comes back under the current feedback.
    QJsonValue page;
    try {
        page = callJson("select app_private.web_review_page($1)::text", {token});
    } catch (const DbError &e) {
        passOnUnavailable(e);
        return serverFailure(lang);
    }
    // The link may have been closed since the post was sent; then the typed text is not shown
    // either.
    if (!page.isObject())
        return reviewUnavailable(lang);
    return renderReview(lang, token, page.toObject(), QString(), QString(), echo, status);
}

// ---- images of /r and /s

HttpResponse WebPages::image(HttpRequest &req, const QByteArray &sql)
{
    const QString token = req.param(QStringLiteral("token"));
    const auto shot = uuidParam(req.param(QStringLiteral("shot")));
    const auto index = imageIndex(req.param(QStringLiteral("n")));
    // An empty body with the shared headers. Each reason for having no image gives this same
    // answer, so it does not reveal whether the shot exists or its file is gone.
    auto notFound = [] { return pages::withPagePolicy(HttpResponse::raw(404, QByteArray(), "text/plain")); };
    // Checked before the database is asked, which also means that the casts to uuid and integer in
    // the statement get values they can take.
    if (!isTokenText(token) || !shot || !index)
        return notFound();
    std::optional<QUuid> object;
    try {
        // The answer is the id of a stored object, and none when the token does not open this
        // image. The uploader's file name plays no part.
        if (const auto id = callText(sql, {token, uuidText(*shot), *index}))
            object = QUuid::fromString(*id);
    } catch (const DbError &e) {
        passOnUnavailable(e);
        return pages::withPagePolicy(HttpResponse::raw(500, QByteArray(), "text/plain"));
    }
    if (!object)
        return notFound();
    const QString path = storage::StorageService::objectFilePath(storage::StorageService::objectsDirOf(m_ctx.config),
                                                                 uuidText(*object));
    QFile f(path);
    // An object may be listed in the database while its file cannot be opened; that counts as not
    // found, not as a server error.
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return notFound();
    const QByteArray data = f.readAll();
    // Sixteen bytes are more than the longest check of imageType looks at.
    const auto type = imageType(data.left(16));
    // A stored file of any other kind is not sent at all, not even as plain bytes for download.
    if (!type)
        return notFound();
    HttpResponse r = pages::withPagePolicy(HttpResponse::raw(200, data, *type));
    // Tells browsers not to let pages of other origins embed the image.
    r.header("Cross-Origin-Resource-Policy", "same-origin");
    return r;
}

// ---- /invite/<token>, /team-invite/<token>

HttpResponse WebPages::invitePage(HttpRequest &req, bool team)
{
    const Lang lang = pickLanguage(req);
    const QString token = req.param(QStringLiteral("token"));
    const QString kind = tx(lang, T::inviteKind);
    QJsonValue page;
    // A token of the wrong shape skips the query and leaves page null, which ends at the "does not
    // exist" text below, just like a token the database does not know.
    if (isTokenText(token)) {
        try {
            page = callJson(team ? "select app_private.web_team_invite_page($1)::text"
                                 : "select app_private.web_invite_page($1)::text",
                            {token});
        } catch (const DbError &e) {
            passOnUnavailable(e);
            return serverFailure(lang);
        }
    }
    // A null value turns into an empty object here, so state is empty and needs no check of its
    // own.
    const QJsonObject p = page.toObject();
    const QString state = p.value(QLatin1String("state")).toString();
    // Only the exact word "valid" lets the page through; a state that this code does not know is
    // treated as an unknown invite.
    if (state != QLatin1String("valid")) {
        const Phrase &why = state == QLatin1String("revoked")   ? T::revoked
                            : state == QLatin1String("expired") ? T::expired
                                                                : T::unknownInvite;
        // Unlike the other link pages, this one says why the link does not work, and adds whom to
        // ask. The name of the project or team is not shown.
        return unavailablePage(lang, kind, tx(lang, T::inviteInvalidTitle), {tx(lang, why), tx(lang, T::askAgain)});
    }
    const QString name = p.value(QLatin1String("name")).toString();
    QString grant;
    if (team) {
        // A role other than "admin" is shown as plain member, so the page does not promise more
        // than it knows.
        grant = tx(lang, T::role).arg(tx(lang, p.value(QLatin1String("team_role")).toString() == QLatin1String("admin")
                                                   ? T::teamAdmin
                                                   : T::member));
    } else {
        const QString level = p.value(QLatin1String("permission")).toString();
        // A level this code does not know is shown as view only, the lowest of the four.
        const Phrase &label = level == QLatin1String("admin")    ? T::admin
                              : level == QLatin1String("editor") ? T::editor
                              : level == QLatin1String("status") ? T::status
                                                                 : T::viewer;
        grant = tx(lang, T::permission).arg(tx(lang, label));
    }
    const QString expires = p.value(QLatin1String("expires_at")).toString();
    // Already HTML in both cases: the phrase without a date is escaped here, and the one with a
    // date contains a time element. It therefore goes into the body below without esc.
    const QString validity = expires.isEmpty() ? esc(tx(lang, T::noExpiry))
                                               : tx(lang, T::validUntil).arg(timeElement(expires, lang));
    // Has to be the full address, as it is copied out of the browser and recognised elsewhere by
    // its text.
    const QString link = absoluteLink((team ? QStringLiteral("/team-invite/") : QStringLiteral("/invite/")) + token);

    QString body;
    body += QStringLiteral("<section class=\"intro\">\n<p class=\"project\">%1</p>\n<h1 id=\"invite-name\">%2</h1>\n"
                           "<p class=\"meta\"><span id=\"invite-grant\">%3</span> · <span id=\"invite-validity\">%4</span></p>\n"
                           "</section>\n")
                .arg(esc(tx(lang, team ? T::inviteTeam : T::inviteProject)), esc(name), esc(grant), validity);
    body += QStringLiteral("<section class=\"panel how\" id=\"how-to-join\">\n<h2>%1</h2>\n<ol class=\"steps\">\n"
                           "<li>%2</li>\n<li>%3</li>\n<li>%4</li>\n</ol>\n")
                .arg(esc(tx(lang, T::howToJoin)), esc(tx(lang, T::step1)), esc(tx(lang, T::step2)),
                     esc(tx(lang, T::step3)));
    // The button starts hidden because copying needs the script. With script turned off, the
    // read-only field remains to copy the link from by hand.
    body += QStringLiteral("<div class=\"link-box\"><label>%1<input type=\"text\" id=\"invite-link\" readonly "
                           "value=\"%2\"></label><button type=\"button\" class=\"copy-link\" data-copy=\"invite-link\" "
                           "data-copied=\"%3\" hidden>%4</button></div>\n</section>\n")
                .arg(esc(tx(lang, T::inviteLink)), esc(link), esc(tx(lang, T::copied)), esc(tx(lang, T::copyLink)));
    return htmlResponse(200, document(lang, name + QStringLiteral(" · ") + kind, kind, QStringLiteral("page invite"), body));
}

// ---- /s/<token>

HttpResponse WebPages::sharePage(HttpRequest &req)
{
    // Works like reviewPage but has no forms: the page only shows the shots, so nothing has to be
    // carried over from an earlier request.
    const Lang lang = pickLanguage(req);
    const QString token = req.param(QStringLiteral("token"));
    const QString kind = tx(lang, T::shareKind);
    QJsonValue page;
    if (isTokenText(token)) {
        try {
            page = callJson("select app_private.web_share_page($1)::text", {token});
        } catch (const DbError &e) {
            passOnUnavailable(e);
            return serverFailure(lang);
        }
    }
    // Covers a token of the wrong shape as well as one for which the database answered null.
    if (!page.isObject())
        return unavailablePage(lang, kind, tx(lang, T::unavailableTitle), {tx(lang, T::shareUnavailable)});
    const QJsonObject p = page.toObject();
    const QString project = p.value(QLatin1String("project_name")).toString();
    const QString clientName = p.value(QLatin1String("client")).toString();
    const QJsonArray shots = p.value(QLatin1String("shots")).toArray();

    QString body;
    body += QStringLiteral("<section class=\"intro\">\n<p class=\"project\">%1</p>\n<h1 id=\"project-name\">%2</h1>\n"
                           "<p class=\"meta\">")
                .arg(esc(tx(lang, T::readOnly)), esc(project));
    // The separator belongs to the client's span, so without a client no stray dot is left in the
    // line.
    if (!clientName.isEmpty())
        body += QStringLiteral("<span id=\"project-client\">%1</span> · ").arg(esc(tx(lang, T::client).arg(clientName)));
    body += QStringLiteral("<span>%1</span></p>\n</section>\n")
                .arg(esc(shots.size() == 1 ? tx(lang, T::oneShot) : tx(lang, T::shotCount).arg(shots.size())));
    body += QStringLiteral("<section class=\"shots\">\n");
    if (shots.isEmpty())
        body += QStringLiteral("<p class=\"empty\">%1</p>\n").arg(esc(tx(lang, T::noShots)));
    for (const QJsonValue &v : shots) {
        const QJsonObject s = v.toObject();
        const QString id = s.value(QLatin1String("id")).toString();
        const QString number = s.value(QLatin1String("shot_number")).toString();
        body += QStringLiteral("<article class=\"shot\" id=\"shot-%1\" data-shot-id=\"%1\">\n<h2 class=\"number\">%2</h2>\n")
                    .arg(esc(id), esc(tx(lang, T::shot).arg(number)));
        const int images = s.value(QLatin1String("images")).toInt();
        if (images > 0) {
            body += QStringLiteral("<div class=\"images\">");
            // The same limit of 999 as on the review page, with addresses under /s/, whose route
            // asks a different SQL function.
            for (int i = 1; i <= images && i <= 999; ++i)
                body += QStringLiteral("<img src=\"/s/%1/images/%2/%3\" alt=\"%4\" loading=\"lazy\">")
                            .arg(esc(token), esc(id), QString::number(i),
                                 esc(tx(lang, T::imageAlt).arg(number, QString::number(i))));
            body += QStringLiteral("</div>\n");
        }
        body += QStringLiteral("<dl class=\"fields\">\n");
        const QJsonValue seconds = s.value(QLatin1String("duration_sec"));
        // At most six significant digits and no trailing zeros: 2.5 gives "2.5 s" and 3 gives "3
        // s" in English. The C locale keeps the decimal point whatever the server's settings are.
        // A duration that is not a number gives an empty text, and its row is left out.
        const QString duration = seconds.isDouble() ? tx(lang, T::seconds).arg(QLocale::c().toString(seconds.toDouble(), 'g', 6))
                                                    : QString();
        const std::pair<QString, const Phrase *> fields[] = {
            {s.value(QLatin1String("size")).toString(), &T::framing},
            {s.value(QLatin1String("movement")).toString(), &T::movement},
            {duration, &T::duration},
            {s.value(QLatin1String("content")).toString(), &T::picture},
            {s.value(QLatin1String("dialogue")).toString(), &T::dialogue},
            {s.value(QLatin1String("note")).toString(), &T::note}};
        // Goes with the fields above by position: entry i here is the class of field i. Adding or
        // moving a field means changing both lists and the count in the loop.
        const char *const classes[] = {"size", "movement", "duration", "content", "dialogue", "note"};
        for (int i = 0; i < 6; ++i) {
            if (fields[i].first.isEmpty())
                continue;
            body += QStringLiteral("<dt>%1</dt><dd class=\"%2\">%3</dd>\n")
                        .arg(esc(tx(lang, *fields[i].second)), QLatin1String(classes[i]), esc(fields[i].first));
        }
        body += QStringLiteral("</dl>\n</article>\n");
    }
    body += QStringLiteral("</section>\n");
    return htmlResponse(200, document(lang, project + QStringLiteral(" · ") + kind, kind, QStringLiteral("page share"), body));
}

// Connects addresses and handlers. The handlers hold a pointer to this object, so it must not go
// away while the router can still call them.
void WebPages::registerRoutes()
{
    // The people who open these links have no API key; the token in the address takes its place.
    const RouteOptions open{.apiKey = false};
    Router &r = m_ctx.router;
    // The pages and their images wait for the database within the
    // request's bound, as every other route that reads it, and without a
    // thread while it is away.
    for (const char *prefix : {"/r/", "/s/", "/invite/", "/team-invite/"})
        r.answerUnavailable(QLatin1String(prefix), databaseUnavailable);
    r.add("GET", QStringLiteral("/r/{token}"), [this](HttpRequest &req) { return reviewPage(req); }, open);
    // A post over the form's limit is not read: the page tells why.
    r.add("POST", QStringLiteral("/r/{token}"), [this](HttpRequest &req) { return reviewPost(req); },
          RouteOptions{.apiKey = false, .maxBodyBytes = kMaxFormBytes, .answersUnreadBody = true});
    // The casts in the statement fit what image passes: the shot as uuid text and the index as a
    // number. The share route below differs from this one in the SQL function only.
    r.add("GET", QStringLiteral("/r/{token}/images/{shot}/{n}"),
          [this](HttpRequest &req) { return image(req, "select app_private.web_review_image($1, $2::uuid, $3::integer)"); },
          open);
    // Both kinds of invite share one handler; the flag chooses the SQL function, the wording and
    // the path of the link shown.
    r.add("GET", QStringLiteral("/invite/{token}"), [this](HttpRequest &req) { return invitePage(req, false); }, open);
    r.add("GET", QStringLiteral("/team-invite/{token}"), [this](HttpRequest &req) { return invitePage(req, true); }, open);
    r.add("GET", QStringLiteral("/s/{token}"), [this](HttpRequest &req) { return sharePage(req); }, open);
    r.add("GET", QStringLiteral("/s/{token}/images/{shot}/{n}"),
          [this](HttpRequest &req) { return image(req, "select app_private.web_share_image($1, $2::uuid, $3::integer)"); },
          open);
    // The two assets are named one by one instead of by a pattern, so nothing from a request ever
    // becomes part of a file name.
    r.add("GET", QStringLiteral("/web-assets/web.css"),
          [](HttpRequest &) { return pages::pageAsset(QStringLiteral("web.css"), "text/css; charset=utf-8"); }, open);
    r.add("GET", QStringLiteral("/web-assets/web.js"),
          [](HttpRequest &) { return pages::pageAsset(QStringLiteral("web.js"), "text/javascript; charset=utf-8"); },
          open);
}

} // namespace

} // namespace webpages

void registerWebPageRoutes(ServerContext &ctx)
{
    // Lives as long as the process; handlers run on worker threads.
    auto *service = new webpages::WebPages(ctx);
    // The object is never deleted, which is what the routes need: they go on using it for as long
    // as requests are served.
    service->registerRoutes();
}
