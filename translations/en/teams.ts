<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>teams</name>
    <message>
        <source>%@ 将成为团队的唯一所有者；你会自动变为管理员，仍可管理团队。</source>
        <translation>%@ will become the team's only owner. You will become an admin and can still manage the team.</translation>
    </message>
    <message numerus="yes">
        <source>%lld 位成员</source>
        <translation>
            <numerusform>%lld member</numerusform>
            <numerusform>%lld members</numerusform>
        </translation>
    </message>
    <message>
        <source>上传中…</source>
        <translation>Uploading…</translation>
    </message>
    <message>
        <source>之后可在单个项目里单独调整某人的权限。</source>
        <translation>You can still adjust a person's permission in a single project later.</translation>
    </message>
    <message>
        <source>任何拿到链接的人可加入本团队</source>
        <translation>Anyone with the link can join this team</translation>
    </message>
    <message>
        <source>作用于团队可见项目；改动对全部成员即时生效。</source>
        <translation>Applies to projects visible to the team; changes take effect for all members at once.</translation>
    </message>
    <message>
        <source>例如：Quenlo创作组</source>
        <translation>e.g. Quenlo Studio</translation>
    </message>
    <message>
        <source>保存中…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>保存修改</source>
        <translation>Save Changes</translation>
    </message>
    <message>
        <source>保存失败：%@</source>
        <translation>Couldn't save: %@</translation>
    </message>
    <message numerus="yes">
        <source>共 %lld 人</source>
        <translation>
            <numerusform>%lld person</numerusform>
            <numerusform>%lld people</numerusform>
        </translation>
    </message>
    <message>
        <source>创建中…</source>
        <translation>Creating…</translation>
    </message>
    <message>
        <source>创建团队</source>
        <translation>Create Team</translation>
    </message>
    <message>
        <source>创建团队失败：%@</source>
        <translation>Couldn't create the team: %@</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>只有团队所有者或管理员可以修改团队设置。</source>
        <translation>Only the team owner or an admin can change the team settings.</translation>
    </message>
    <message>
        <source>团队名称</source>
        <translation>Team Name</translation>
    </message>
    <message>
        <source>团队成员</source>
        <translation>Team Members</translation>
    </message>
    <message>
        <source>团队设置</source>
        <translation>Team Settings</translation>
    </message>
    <message>
        <source>团队项目不会被删除，将回落为各自创建者的个人项目。此操作无法撤销。</source>
        <translation>The team's projects are not deleted; each goes back to its creator's personal projects. This cannot be undone.</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>复制链接</source>
        <translation>Copy Link</translation>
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
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>对方需已注册Velotide；添加后立即加入本团队</source>
        <translation>They need a Velotide account; once added they join this team at once</translation>
    </message>
    <message>
        <source>将把 %@ 移出本团队，其对团队项目的访问一并收回。</source>
        <translation>%@ will be removed from this team and lose access to the team's projects.</translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>成员默认权限</source>
        <translation>Default Member Permission</translation>
    </message>
    <message>
        <source>所有者</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Admin</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>管一切</source>
        <translation>manages all</translation>
    </message>
    <message>
        <source>可拉人 / 建项目 / 改设置</source>
        <translation>adds people / projects / settings</translation>
    </message>
    <message>
        <source>看库 / 参与项目</source>
        <translation>sees library / joins projects</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>Something Went Wrong</translation>
    </message>
    <message>
        <source>无法读取所选图片。</source>
        <translation>The chosen picture can't be read.</translation>
    </message>
    <message>
        <source>更换团队头像</source>
        <translation>Change team picture</translation>
    </message>
    <message>
        <source>更换头像</source>
        <translation>Change Picture</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加失败：找不到该用户或无权限</source>
        <translation>Couldn't add: no such user, or no permission</translation>
    </message>
    <message>
        <source>添加成员</source>
        <translation>Add Members</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>点击可更换</source>
        <translation>Click to change</translation>
    </message>
    <message>
        <source>点击选择或把图片拖到头像上，选图后可拖动缩放裁剪</source>
        <translation>Click to choose, or drop a picture on the avatar; then drag and zoom to crop</translation>
    </message>
    <message>
        <source>生成中…</source>
        <translation>Creating…</translation>
    </message>
    <message>
        <source>链接生成失败</source>
        <translation>Couldn't create the link</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>移除「%@」</source>
        <translation>Remove “%@”</translation>
    </message>
    <message>
        <source>移除成员</source>
        <translation>Remove Member</translation>
    </message>
    <message>
        <source>移除成员？</source>
        <translation>Remove Member?</translation>
    </message>
    <message>
        <source>转让所有权</source>
        <translation>Transfer Ownership</translation>
    </message>
    <message>
        <source>解散</source>
        <translation>Dissolve</translation>
    </message>
    <message>
        <source>解散团队</source>
        <translation>Dissolve Team</translation>
    </message>
    <message>
        <source>解散团队？</source>
        <translation>Dissolve Team?</translation>
    </message>
    <message>
        <source>解散失败：%@</source>
        <translation>Couldn't dissolve the team: %@</translation>
    </message>
    <message>
        <source>设置团队头像（选填）</source>
        <translation>Set a team picture (optional)</translation>
    </message>
    <message>
        <source>转让团队所有权？</source>
        <translation>Transfer Team Ownership?</translation>
    </message>
    <message>
        <source>转让给「%@」</source>
        <translation>Transfer to “%@”</translation>
    </message>
    <message>
        <source>输入对方的邮箱或昵称</source>
        <translation>Their e-mail address or nickname</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>退出后你将无法访问该团队及其项目，需重新受邀才能加入。</source>
        <translation>After leaving you can no longer reach this team or its projects; you'd need a new invite to join again.</translation>
    </message>
    <message>
        <source>退出团队</source>
        <translation>Leave Team</translation>
    </message>
    <message>
        <source>退出团队？</source>
        <translation>Leave Team?</translation>
    </message>
    <message>
        <source>退出失败：%@</source>
        <translation>Couldn't leave the team: %@</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>选择团队头像</source>
        <translation>Choose a Team Picture</translation>
    </message>
    <message>
        <source>选择或拖入团队头像</source>
        <translation>Choose or drop a team picture</translation>
    </message>
    <message>
        <source>邀请链接</source>
        <translation>Invite Link</translation>
    </message>
    <message>
        <source>可编辑</source>
        <translation>Can edit</translation>
    </message>
    <message>
        <source>可改状态</source>
        <translation>Can change status</translation>
    </message>
    <message>
        <source>仅查看（推荐）</source>
        <translation>View only (recommended)</translation>
    </message>
    <message>
        <source>成员默认能编辑团队项目的镜头内容和状态。</source>
        <translation>Members can edit the shots and their status in team projects.</translation>
    </message>
    <message>
        <source>成员只能标记镜头状态，不能改内容。</source>
        <translation>Members can only mark the status of shots, not change them.</translation>
    </message>
    <message>
        <source>成员只能查看，不能改动。</source>
        <translation>Members can only look, not change anything.</translation>
    </message>
</context>
</TS>
