<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>members</name>
    <message>
        <source> 创建 · </source>
        <translation> created · </translation>
    </message>
    <message>
        <source>%lld</source>
        <translation>%lld</translation>
    </message>
    <message>
        <source>1 天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>7 天</source>
        <translation>7 days</translation>
    </message>
    <message>
        <source>永久</source>
        <translation>Forever</translation>
    </message>
    <message>
        <source>你</source>
        <translation>You</translation>
    </message>
    <message>
        <source>创建者</source>
        <translation>Creator</translation>
    </message>
    <message>
        <source>包含团队成员与单独邀请成员</source>
        <translation>Includes team members and individually invited members</translation>
    </message>
    <message>
        <source>单独设置</source>
        <translation>Set individually</translation>
    </message>
    <message>
        <source>团队默认</source>
        <translation>Team default</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>只能查看，不可修改</source>
        <translation>Can view, but not change anything</translation>
    </message>
    <message>
        <source>可更改镜头拍摄状态</source>
        <translation>Can change the shooting status of shots</translation>
    </message>
    <message>
        <source>可添加、修改所有内容</source>
        <translation>Can add and change everything</translation>
    </message>
    <message>
        <source>可管理成员、邀请、分享与可见性</source>
        <translation>Can manage members, invites, sharing and visibility</translation>
    </message>
    <message>
        <source>可修改和删除项目内容，但不能管理成员、公开链接或删除整个项目。</source>
        <translation>Can change and delete the project's content, but cannot manage members or public links, or delete the whole project.</translation>
    </message>
    <message>
        <source>可查看创建者并随时撤销，最多显示最近 20 条。</source>
        <translation>See who created each link and revoke it at any time. The 20 most recent are shown.</translation>
    </message>
    <message>
        <source>复制链接</source>
        <translation>Copy Link</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>如 摄影</source>
        <translation>e.g. Cinematographer</translation>
    </message>
    <message>
        <source>对方的注册邮箱或昵称</source>
        <translation>Their registered e-mail address or nickname</translation>
    </message>
    <message>
        <source>已撤销</source>
        <translation>Revoked</translation>
    </message>
    <message>
        <source>已过期</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>已生成的邀请链接</source>
        <translation>Invite Links Created</translation>
    </message>
    <message>
        <source>恢复团队默认</source>
        <translation>Restore Team Default</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>持有链接的人将以 %@ 权限加入 · %@有效</source>
        <translation>Anyone with the link joins as “%@” · Validity: %@</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Revoke</translation>
    </message>
    <message>
        <source>撤销邀请失败：%@</source>
        <translation>Couldn't revoke the invite: %@</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>Something Went Wrong</translation>
    </message>
    <message>
        <source>更新权限失败：%@</source>
        <translation>Couldn't change the permission: %@</translation>
    </message>
    <message>
        <source>更新职位失败：%@</source>
        <translation>Couldn't change the role: %@</translation>
    </message>
    <message>
        <source>有效至 </source>
        <translation>Valid until </translation>
    </message>
    <message>
        <source>权限</source>
        <translation>Permission</translation>
    </message>
    <message>
        <source>永久有效</source>
        <translation>Never expires</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加中…</source>
        <translation>Adding…</translation>
    </message>
    <message>
        <source>添加协作者</source>
        <translation>Add Collaborator</translation>
    </message>
    <message>
        <source>添加失败</source>
        <translation>Couldn't add</translation>
    </message>
    <message>
        <source>添加失败：%@</source>
        <translation>Couldn't add: %@</translation>
    </message>
    <message>
        <source>点击「复制链接」生成项目邀请链接</source>
        <translation>Click “Copy Link” to create a project invite link</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>User</translation>
    </message>
    <message>
        <source>移除成员</source>
        <translation>Remove Member</translation>
    </message>
    <message>
        <source>移除成员失败：%@</source>
        <translation>Couldn't remove the member: %@</translation>
    </message>
    <message>
        <source>职位（可选）</source>
        <translation>Role (optional)</translation>
    </message>
    <message>
        <source>设职位</source>
        <translation>Set Role</translation>
    </message>
    <message>
        <source>还没有成员</source>
        <translation>No members yet</translation>
    </message>
    <message>
        <source>通过链接邀请</source>
        <translation>Invite by Link</translation>
    </message>
    <message>
        <source>邀请链接</source>
        <translation>Invite Link</translation>
    </message>
    <message>
        <source>邀请链接生成失败</source>
        <translation>Couldn't create the invite link</translation>
    </message>
    <message>
        <source>邮箱或昵称</source>
        <translation>E-mail or Nickname</translation>
    </message>
    <message>
        <source>项目成员</source>
        <translation>A project member</translation>
    </message>
</context>
</TS>
