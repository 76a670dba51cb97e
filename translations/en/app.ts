<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>app</name>
    <message>
        <source>检查更新…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>此版本没有配置更新来源。</source>
        <translation>No update source is configured for this version.</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>新建项目</source>
        <translation>New Project</translation>
    </message>
    <message>
        <source>加镜头</source>
        <translation>Add Shot</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>回到项目库</source>
        <translation>Back to Library</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>View</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>键盘快捷键</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>分镜板</source>
        <translation>Storyboard</translation>
    </message>
    <message>
        <source>拍摄计划</source>
        <translation>Schedule</translation>
    </message>
    <message>
        <source>通告单</source>
        <translation>Call Sheet</translation>
    </message>
    <message>
        <source>灵感板</source>
        <translation>Idea Board</translation>
    </message>
<message><source>无法打开本机数据：</source><translation>Cannot open the local data: </translation></message><message><source>为导演、摄影和制片准备</source><translation>For directors, cinematographers and producers</translation></message><message><source>从一个想法，
到拍摄现场的每一个镜头。</source><translation>From one idea
to every shot on set.</translation></message><message><source>继续操作即表示你确认已理解并同意</source><translation>By continuing you confirm that you understand and agree to the</translation></message><message><source>条款和条件</source><translation>Terms and Conditions</translation></message><message><source>和</source><translation>and</translation></message><message><source>隐私政策</source><translation>Privacy Policy</translation></message><message><source>更换邮箱</source><translation>Change email</translation></message><message><source>输入密码登录</source><translation>Sign in with your password</translation></message><message><source>邮箱</source><translation>Email</translation></message><message><source>密码</source><translation>Password</translation></message><message><source>忘记密码？</source><translation>Forgot password?</translation></message><message><source>密码（至少6位）</source><translation>Password (at least 6 characters)</translation></message><message><source>继续</source><translation>Continue</translation></message><message><source>登录</source><translation>Sign In</translation></message><message><source>使用手机号登录</source><translation>Sign in with phone number</translation></message><message><source>验证并登录</source><translation>Verify and sign in</translation></message><message><source>验证并继续</source><translation>Verify and continue</translation></message><message><source>重新发送</source><translation>Resend</translation></message><message><source>更换手机号</source><translation>Change number</translation></message><message><source>手机号</source><translation>Phone number</translation></message><message><source>获取验证码</source><translation>Get code</translation></message><message><source>使用邮箱登录</source><translation>Sign in with email</translation></message><message><source>输入邮箱验证码</source><translation>Enter the email code</translation></message><message><source>输入短信验证码</source><translation>Enter the SMS code</translation></message><message><source>登录即可开始使用</source><translation>Sign in to get started</translation></message><message><source>验证码已发送至 %@，请输入邮件里的 6 位验证码。</source><translation>We sent a code to %@. Enter the 6-digit code from the email.</translation></message><message><source>验证码已发送至 %@，请输入短信里的 6 位验证码。</source><translation>We sent a code to %@. Enter the 6-digit code from the SMS.</translation></message><message><source>%lld 秒后可重发</source><translation>Resend in %lld s</translation></message><message><source>请先在上方输入注册邮箱，再点忘记密码。</source><translation>Enter your account email above first, then tap Forgot password.</translation></message><message><source>验证码已重新发送。</source><translation>A new code has been sent.</translation></message><message><source>重置邮件已发送</source><translation>Reset email sent</translation></message><message><source>已发送到 %@，请查收邮件并按提示重设密码。</source><translation>Sent to %@. Check your email and follow the steps to reset your password.</translation></message><message><source>好</source><translation>OK</translation></message><message><source>设置新密码</source><translation>Set a new password</translation></message><message><source>为你的账户设置一个新密码</source><translation>Choose a new password for your account</translation></message><message><source>新密码（至少 6 位）</source><translation>New password (at least 6 characters)</translation></message><message><source>确认新密码</source><translation>Confirm new password</translation></message><message><source>两次输入的密码不一致。</source><translation>The passwords do not match.</translation></message><message><source>保存并登录</source><translation>Save and sign in</translation></message><message><source>取消</source><translation>Cancel</translation></message><message><source>完善你的资料</source><translation>Complete your profile</translation></message><message><source>你的名字</source><translation>Your name</translation></message><message><source>再输一遍密码</source><translation>Enter the password again</translation></message><message><source>昵称</source><translation>Nickname</translation></message><message><source>确认密码</source><translation>Confirm password</translation></message><message><source>完成并进入</source><translation>Finish and continue</translation></message><message><source>退出登录</source><translation>Sign Out</translation></message>    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
</context>
</TS>
