<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>backend</name>
    <message>
        <source>密码至少 6 位。</source>
        <translation>Password must be at least 6 characters.</translation>
    </message>
    <message>
        <source>当前账号没有可解除的手机号身份。</source>
        <translation>This account has no phone number that can be unlinked.</translation>
    </message>
    <message>
        <source>操作太频繁了，请稍后再试。</source>
        <translation>Too many attempts. Please try again later.</translation>
    </message>
    <message>
        <source>操作失败，请稍后重试。</source>
        <translation>Something went wrong. Please try again later.</translation>
    </message>
    <message>
        <source>新密码不能与旧密码相同。</source>
        <translation>The new password must differ from the old one.</translation>
    </message>
    <message>
        <source>新邮箱不能与当前邮箱相同。</source>
        <translation>The new email address must differ from the current one.</translation>
    </message>
    <message>
        <source>短信发送失败，请稍后重试。</source>
        <translation>Could not send the text message. Please try again later.</translation>
    </message>
    <message>
        <source>确认邮件发送服务暂时异常，请稍后重试。</source>
        <translation>The confirmation email service is temporarily unavailable. Please try again later.</translation>
    </message>
    <message>
        <source>网络好像断开了，请检查后重试。</source>
        <translation>The network seems to be disconnected. Please check it and try again.</translation>
    </message>
    <message>
        <source>网络异常，请稍后重试。</source>
        <translation>Network error. Please try again later.</translation>
    </message>
    <message>
        <source>该手机号已绑定其他账号，请更换手机号，或退出后用该手机号登录。</source>
        <translation>This phone number belongs to another account. Use another number, or sign out and sign in with this number.</translation>
    </message>
    <message>
        <source>该邮箱已注册，去登录吧。</source>
        <translation>This email address is already registered. Please sign in.</translation>
    </message>
    <message>
        <source>该邮箱已被其他账号使用，请更换邮箱。</source>
        <translation>This email address is used by another account. Please choose another one.</translation>
    </message>
    <message>
        <source>请先保留一个已验证邮箱，才能解除手机号绑定。</source>
        <translation>Keep a verified email address before unlinking your phone number.</translation>
    </message>
    <message>
        <source>请先登录后再修改密码。</source>
        <translation>Please sign in before changing your password.</translation>
    </message>
    <message>
        <source>请先登录后再修改邮箱。</source>
        <translation>Please sign in before changing your email address.</translation>
    </message>
    <message>
        <source>请先登录后再注销账号。</source>
        <translation>Please sign in before deleting your account.</translation>
    </message>
    <message>
        <source>请先登录后再绑定手机号。</source>
        <translation>Please sign in before linking a phone number.</translation>
    </message>
    <message>
        <source>连接超时，请稍后重试。</source>
        <translation>The connection timed out. Please try again later.</translation>
    </message>
    <message>
        <source>邮箱尚未验证，请先查收验证邮件。</source>
        <translation>Your email address is not verified yet. Please check your inbox for the verification email.</translation>
    </message>
    <message>
        <source>邮箱或密码不正确。</source>
        <translation>Incorrect email or password.</translation>
    </message>
    <message>
        <source>邮箱格式不正确。</source>
        <translation>Invalid email address.</translation>
    </message>
    <message>
        <source>重置链接已失效或已被使用，请回到登录页重新发送重置邮件后再试。</source>
        <translation>The reset link has expired or was already used. Go back to the sign-in page, send a new reset email and try again.</translation>
    </message>
    <message>
        <source>验证码发送服务暂时异常，请稍后重试。</source>
        <translation>The verification code service is temporarily unavailable. Please try again later.</translation>
    </message>
    <message>
        <source>验证码错误或已过期，请重新获取。</source>
        <translation>The code is wrong or has expired. Please request a new one.</translation>
    </message>
</context>
</TS>
