<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>settings</name>
        <message>
            <source>%lld 秒后可重新发送</source>
            <translation>Resend in %lld s</translation>
        </message>
        <message>
            <source>A-Roll</source>
            <translation>A-Roll</translation>
        </message>
        <message>
            <source>App 语言</source>
            <translation>App language</translation>
        </message>
        <message>
            <source>B-Roll</source>
            <translation>B-Roll</translation>
        </message>
        <message>
            <source>不改变项目内容。</source>
            <translation>Doesn't change project content.</translation>
        </message>
        <message>
            <source>两次输入不一致</source>
            <translation>The passwords don't match</translation>
        </message>
        <message>
            <source>个人资料</source>
            <translation>Profile</translation>
        </message>
        <message>
            <source>主题</source>
            <translation>Theme</translation>
        </message>
        <message>
            <source>你的昵称</source>
            <translation>Your nickname</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>信息</source>
            <translation>Information</translation>
        </message>
        <message>
            <source>修改密码</source>
            <translation>Change password</translation>
        </message>
        <message>
            <source>修改邮箱</source>
            <translation>Change Email</translation>
        </message>
        <message>
            <source>偏好</source>
            <translation>Preferences</translation>
        </message>
        <message>
            <source>先绑定并验证邮箱后可管理</source>
            <translation>Link and verify an email address to manage</translation>
        </message>
        <message>
            <source>先绑定并验证邮箱后，才可更换或解除手机号。</source>
            <translation>Link and verify an email address before changing or unlinking your phone number.</translation>
        </message>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>危险区</source>
            <translation>Danger zone</translation>
        </message>
        <message>
            <source>发送确认邮件</source>
            <translation>Send Confirmation</translation>
        </message>
        <message>
            <source>发送验证码</source>
            <translation>Send Code</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>可管理</source>
            <translation>Can be managed</translation>
        </message>
        <message>
            <source>可绑定</source>
            <translation>Can be linked</translation>
        </message>
        <message>
            <source>启动及运行期间至多每小时自动查找一次新版本</source>
            <translation>Looks for a new version at launch and at most once an hour while running</translation>
        </message>
        <message>
            <source>图片读取失败</source>
            <translation>Couldn't read the picture</translation>
        </message>
        <message>
            <source>备案</source>
            <translation>Registration</translation>
        </message>
        <message>
            <source>外观</source>
            <translation>Appearance</translation>
        </message>
        <message>
            <source>头像</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>头像上传失败：%@</source>
            <translation>Couldn't upload the picture: %@</translation>
        </message>
        <message>
            <source>头像删除失败：%@</source>
            <translation>Couldn't remove the picture: %@</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>官网</source>
            <translation>Website</translation>
        </message>
        <message>
            <source>密码</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>密码已更新</source>
            <translation>Password updated</translation>
        </message>
        <message>
            <source>密码更新失败</source>
            <translation>Couldn't update the password</translation>
        </message>
        <message>
            <source>已保存</source>
            <translation>Saved</translation>
        </message>
        <message>
            <source>已隐藏的标签</source>
            <translation>Hidden tags</translation>
        </message>
        <message>
            <source>已验证</source>
            <translation>Verified</translation>
        </message>
        <message>
            <source>开启后新版本就绪自动下载，退出时安装</source>
            <translation>When on, a new version downloads as soon as it's ready and installs when you quit</translation>
        </message>
        <message>
            <source>当前密码</source>
            <translation>Current password</translation>
        </message>
        <message>
            <source>当前邮箱</source>
            <translation>Current Email</translation>
        </message>
        <message>
            <source>恢复推荐</source>
            <translation>Suggest again</translation>
        </message>
        <message>
            <source>手机号</source>
            <translation>Phone Number</translation>
        </message>
        <message>
            <source>手机号已更换。</source>
            <translation>Phone number changed.</translation>
        </message>
        <message>
            <source>手机号已绑定。</source>
            <translation>Phone number linked.</translation>
        </message>
        <message>
            <source>手机号已解除绑定。</source>
            <translation>Phone number unlinked.</translation>
        </message>
        <message>
            <source>搜索</source>
            <translation>Search</translation>
        </message>
        <message>
            <source>支持</source>
            <translation>Support</translation>
        </message>
        <message>
            <source>新密码至少 6 位</source>
            <translation>New password needs at least 6 characters</translation>
        </message>
        <message>
            <source>新密码（至少 6 位）</source>
            <translation>New password (at least 6 characters)</translation>
        </message>
        <message>
            <source>新手机号不能与当前手机号相同。</source>
            <translation>The new number must differ from the current one.</translation>
        </message>
        <message>
            <source>新邮箱</source>
            <translation>New Email</translation>
        </message>
        <message>
            <source>昵称</source>
            <translation>Nickname</translation>
        </message>
        <message>
            <source>昵称保存失败：%@</source>
            <translation>Couldn't save the nickname: %@</translation>
        </message>
        <message>
            <source>暂不绑定</source>
            <translation>Not Now</translation>
        </message>
        <message>
            <source>更换</source>
            <translation>Change</translation>
        </message>
        <message>
            <source>更换头像</source>
            <translation>Change picture</translation>
        </message>
        <message>
            <source>更换手机号</source>
            <translation>Change Phone Number</translation>
        </message>
        <message>
            <source>更新</source>
            <translation>Updates</translation>
        </message>
        <message>
            <source>更新密码</source>
            <translation>Update password</translation>
        </message>
        <message>
            <source>服务条款</source>
            <translation>Terms of Service</translation>
        </message>
        <message>
            <source>未绑定手机号</source>
            <translation>No phone number linked</translation>
        </message>
        <message>
            <source>未绑定邮箱</source>
            <translation>No email linked</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>Tags</translation>
        </message>
        <message>
            <source>标签库</source>
            <translation>Tag library</translation>
        </message>
        <message>
            <source>检查更新</source>
            <translation>Check for updates</translation>
        </message>
        <message>
            <source>此操作不可恢复，将删除你的账号和全部由你创建的数据。</source>
            <translation>This can't be undone. Your account and all data you created will be deleted.</translation>
        </message>
        <message>
            <source>永久注销</source>
            <translation>Delete permanently</translation>
        </message>
        <message>
            <source>没有匹配的设置</source>
            <translation>No matching settings</translation>
        </message>
        <message>
            <source>注销</source>
            <translation>Delete account</translation>
        </message>
        <message>
            <source>注销失败</source>
            <translation>Couldn't delete the account</translation>
        </message>
        <message>
            <source>注销账号</source>
            <translation>Delete account</translation>
        </message>
        <message>
            <source>注销账号将永久删除你的账号及全部由你创建的项目（镜头 / 参考图 / 评论 / 通告单等），无法恢复。</source>
            <translation>Deleting your account permanently removes it and every project you created (shots, reference images, comments, call sheets and more). This can't be undone.</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>Light</translation>
        </message>
        <message>
            <source>浅色 / 深色立即生效；跟随系统会随系统外观自动切换。</source>
            <translation>Light and Dark apply at once; Follow system switches with the system's appearance.</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>点击选择或把图片拖到头像上，将上传并在评论 / 成员处显示。</source>
            <translation>Click to choose, or drag a picture onto the avatar. It is uploaded and shown with your comments and in member lists.</translation>
        </message>
        <message>
            <source>版本</source>
            <translation>Version</translation>
        </message>
        <message>
            <source>用户反馈</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>界面语言</source>
            <translation>Interface language</translation>
        </message>
        <message>
            <source>登录方式</source>
            <translation>Sign-in Methods</translation>
        </message>
        <message>
            <source>短信验证码</source>
            <translation>SMS Code</translation>
        </message>
        <message>
            <source>确认完成前仍可使用当前邮箱登录</source>
            <translation>Your current email still works until you confirm</translation>
        </message>
        <message>
            <source>确认新密码</source>
            <translation>Confirm new password</translation>
        </message>
        <message>
            <source>确认注销账号？</source>
            <translation>Delete your account?</translation>
        </message>
        <message>
            <source>确认解除</source>
            <translation>Unlink</translation>
        </message>
        <message>
            <source>确认邮件已发送</source>
            <translation>Confirmation Email Sent</translation>
        </message>
        <message>
            <source>确认邮件已发送。</source>
            <translation>Confirmation email sent.</translation>
        </message>
        <message>
            <source>移除</source>
            <translation>Remove</translation>
        </message>
        <message>
            <source>管理</source>
            <translation>Manage</translation>
        </message>
        <message>
            <source>管理手机号</source>
            <translation>Manage Phone Number</translation>
        </message>
        <message>
            <source>绑定</source>
            <translation>Link</translation>
        </message>
        <message>
            <source>绑定手机号</source>
            <translation>Link Phone Number</translation>
        </message>
        <message>
            <source>绑定邮箱</source>
            <translation>Link Email</translation>
        </message>
        <message>
            <source>自动下载更新</source>
            <translation>Download updates automatically</translation>
        </message>
        <message>
            <source>自动检查更新</source>
            <translation>Check for updates automatically</translation>
        </message>
        <message>
            <source>解除</source>
            <translation>Unlink</translation>
        </message>
        <message>
            <source>解除后将不能再用该手机号登录，但仍可使用邮箱登录。</source>
            <translation>After unlinking you can no longer sign in with this number, but you can still sign in with email.</translation>
        </message>
        <message>
            <source>解除手机号绑定？</source>
            <translation>Unlink Phone Number?</translation>
        </message>
        <message>
            <source>解除绑定</source>
            <translation>Unlink</translation>
        </message>
        <message>
            <source>语言</source>
            <translation>Language</translation>
        </message>
        <message>
            <source>请前往 %@ 完成确认。确认后即可使用该邮箱登录。</source>
            <translation>Go to %@ to confirm. After that you can sign in with this address.</translation>
        </message>
        <message>
            <source>请检查新邮箱；如果当前邮箱也收到安全确认邮件，请一并完成。确认前账号仍使用原邮箱。</source>
            <translation>Check your new inbox. If your current address also receives a security confirmation, complete that one too. Until then the account keeps its current address.</translation>
        </message>
        <message>
            <source>请输入 11 位手机号</source>
            <translation>Enter an 11-digit number</translation>
        </message>
        <message>
            <source>请输入 6 位验证码</source>
            <translation>Enter the 6-digit code</translation>
        </message>
        <message>
            <source>账户</source>
            <translation>Account</translation>
        </message>
        <message>
            <source>账户与安全</source>
            <translation>Account &amp; Security</translation>
        </message>
        <message>
            <source>跟随系统</source>
            <translation>Follow system</translation>
        </message>
        <message>
            <source>输入新邮箱</source>
            <translation>Enter a new email address</translation>
        </message>
        <message>
            <source>这一页的设置稍后提供。</source>
            <translation>The settings of this page come later.</translation>
        </message>
        <message>
            <source>通用</source>
            <translation>General</translation>
        </message>
        <message>
            <source>邮箱</source>
            <translation>Email</translation>
        </message>
        <message>
            <source>重新发送验证码</source>
            <translation>Resend Code</translation>
        </message>
        <message>
            <source>隐私政策</source>
            <translation>Privacy Policy</translation>
        </message>
        <message>
            <source>验证后可使用邮箱登录</source>
            <translation>Once verified, you can sign in with email</translation>
        </message>
        <message>
            <source>验证并绑定</source>
            <translation>Verify and Link</translation>
        </message>
        <message>
            <source>验证手机号</source>
            <translation>Verify Phone Number</translation>
        </message>
        <message>
            <source>验证码将发送到新的中国大陆手机号</source>
            <translation>A code will be sent to the new mainland China number</translation>
        </message>
        <message>
            <source>验证码已发送至 %@</source>
            <translation>Code sent to %@</translation>
        </message>
        <message>
            <source>验证码已重新发送。</source>
            <translation>A new code has been sent.</translation>
        </message>
        <message>
            <source>备案号</source>
            <translation>ICP filing</translation>
        </message>
        <message>
            <source>沪ICP备2026000000号</source>
            <translation>Shanghai ICP Filing No. 2026000000</translation>
        </message>
    </context>
</TS>
