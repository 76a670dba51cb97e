/*
 * Turns a failed account request into the sentence the user reads. The three helpers convert a
 * BackendError into an AuthError, two of them naming the operation that was tried, and errorText()
 * picks the text by reason first, then by operation where one reason needs different advice.
 * Whatever finds no text of its own ends at the general sentence.
 */
#include "auth/AuthTexts.h"

#include "backend/AuthError.h"
#include "foundation/Localization.h"

using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace auth {

QString errorText(const AuthError &error)
{
    using R = AuthError::Reason;
    using Op = AuthError::Operation;
    switch (error.reason) {
    case R::NotConnected: return L("网络好像断开了，请检查后重试。");
    case R::TimedOut: return L("连接超时，请稍后重试。");
    case R::Network: return L("网络异常，请稍后重试。");
    case R::InvalidCredentials: return L("邮箱或密码不正确。");
    // With BindPhone the first test fails and the second returns the phone text; an operation
    // other than these two gets the advice to log in.
    case R::AlreadyRegistered:
        if (error.operation == Op::ChangeEmail)
            return L("该邮箱已被其他账号使用，请更换邮箱。");
        if (error.operation == Op::BindPhone)
            return L("该手机号已绑定其他账号，请更换手机号，或退出后用该手机号登录。");
        return L("该邮箱已注册，去登录吧。");
    case R::EmailNotConfirmed: return L("邮箱尚未验证，请先查收验证邮件。");
    case R::SamePassword: return L("新密码不能与旧密码相同。");
    case R::WeakPassword: return L("密码至少 6 位。");
    case R::RateLimited: return L("操作太频繁了，请稍后再试。");
    case R::InvalidEmail: return L("邮箱格式不正确。");
    case R::InvalidCode: return L("验证码错误或已过期，请重新获取。");
    case R::SmsFailed: return L("短信发送失败，请稍后重试。");
    case R::HookFailed:
        return error.operation == Op::ChangeEmail ? L("确认邮件发送服务暂时异常，请稍后重试。")
                                                  : L("验证码发送服务暂时异常，请稍后重试。");
    // The error's own message is shown as it is, without a lookup through L().
    case R::ServiceMessage: return error.message();
    case R::Other: break;
    case R::NotSignedIn:
        switch (error.operation) {
        case Op::ChangeEmail: return L("请先登录后再修改邮箱。");
        case Op::BindPhone: return L("请先登录后再绑定手机号。");
        case Op::ChangePassword: return L("请先登录后再修改密码。");
        case Op::DeleteAccount: return L("请先登录后再注销账号。");
        case Op::SetNewPassword:
            return L("重置链接已失效或已被使用，请回到登录页重新发送重置邮件后再试。");
        case Op::General: break;
        }
        // The inner break leaves only the inner switch. Without this one, NotSignedIn with General
        // would run on into the next case and speak of a reset link.
        break;
    case R::RecoveryLinkInvalid: return L("重置链接已失效或已被使用，请回到登录页重新发送重置邮件后再试。");
    case R::SameEmail: return L("新邮箱不能与当前邮箱相同。");
    case R::NeedsVerifiedEmail: return L("请先保留一个已验证邮箱，才能解除手机号绑定。");
    case R::NoPhoneIdentity: return L("当前账号没有可解除的手机号身份。");
    }
    return L("操作失败，请稍后重试。");
}

QString friendlyMessage(const BackendError &error)
{
    return errorText(AuthError::fromBackend(error));
}

QString emailChangeMessage(const BackendError &error)
{
    return errorText(AuthError::fromBackend(error, AuthError::Operation::ChangeEmail));
}

QString phoneBindingMessage(const BackendError &error)
{
    return errorText(AuthError::fromBackend(error, AuthError::Operation::BindPhone));
}

} // namespace auth
