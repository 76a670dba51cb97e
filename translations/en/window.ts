<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>window</name>
        <message>
            <source> 个镜头</source>
            <translation> shots</translation>
        </message>
        <message numerus="yes">
            <source>%@ · %lld 个镜头</source>
            <translation>
                <numerusform>%@ · %lld shot</numerusform>
                <numerusform>%@ · %lld shots</numerusform>
            </translation>
        </message>
        <message>
            <source>%@ 在镜头 %@ 中提到了你</source>
            <translation>%@ mentioned you in shot %@</translation>
        </message>
        <message>
            <source>%@ 评论了镜头 %@</source>
            <translation>%@ commented on shot %@</translation>
        </message>
        <message>
            <source>%@ 邀请你加入项目</source>
            <translation>%@ invited you to a project</translation>
        </message>
        <message>
            <source>%@（%lld）</source>
            <translation>%@ (%lld)</translation>
        </message>
        <message numerus="yes">
            <source>%lld 个镜头</source>
            <translation>
                <numerusform>%lld shot</numerusform>
                <numerusform>%lld shots</numerusform>
            </translation>
        </message>
        <message>
            <source>「%@」的内容不会删除，将回到项目创建者的个人空间；现有显式项目成员及权限保持不变。</source>
            <translation>Nothing in “%@” is deleted. It goes back to the personal space of the person who created it; its explicit members and their permissions stay as they are.</translation>
        </message>
        <message>
            <source>个人空间</source>
            <translation>Personal space</translation>
        </message>
        <message>
            <source>个人空间（%lld）</source>
            <translation>Personal space (%lld)</translation>
        </message>
        <message>
            <source>个人资料</source>
            <translation>Profile</translation>
        </message>
        <message>
            <source>仅成员可见</source>
            <translation>Members only</translation>
        </message>
        <message>
            <source>你在团队中的身份：%@</source>
            <translation>Your role in the team: %@</translation>
        </message>
        <message>
            <source>你好，%@</source>
            <translation>Hello, %@</translation>
        </message>
        <message>
            <source>你还没有团队。</source>
            <translation>You have no team yet.</translation>
        </message>
        <message>
            <source>例如：光影工作室</source>
            <translation>For example: Lightworks Studio</translation>
        </message>
        <message>
            <source>例如：秋季新品广告</source>
            <translation>For example: Autumn launch spot</translation>
        </message>
        <message>
            <source>先创建团队</source>
            <translation>Create a team first</translation>
        </message>
        <message>
            <source>全部已读</source>
            <translation>Mark all as read</translation>
        </message>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>分享 / 交付</source>
            <translation>Share / Deliver</translation>
        </message>
        <message>
            <source>分享 / 交付：导出长图 / PDF / CSV，或生成客户查看链接</source>
            <translation>Share / Deliver: export a long image, PDF or CSV, or make a client view link</translation>
        </message>
        <message>
            <source>创建</source>
            <translation>Create</translation>
        </message>
        <message>
            <source>创建团队</source>
            <translation>Create Team</translation>
        </message>
        <message>
            <source>创建团队失败：</source>
            <translation>Could not create the team: </translation>
        </message>
        <message>
            <source>删除项目</source>
            <translation>Delete Project</translation>
        </message>
        <message>
            <source>删除项目？</source>
            <translation>Delete Project?</translation>
        </message>
        <message>
            <source>加入</source>
            <translation>Join</translation>
        </message>
        <message>
            <source>动态</source>
            <translation>Activity</translation>
        </message>
        <message>
            <source>可不填</source>
            <translation>Optional</translation>
        </message>
        <message>
            <source>可见性修改失败</source>
            <translation>Could not change the visibility</translation>
        </message>
        <message>
            <source>团队名称</source>
            <translation>Team name</translation>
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
            <source>基本信息</source>
            <translation>Basics</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>Note</translation>
        </message>
        <message>
            <source>复制客户链接</source>
            <translation>Copy Client Link</translation>
        </message>
        <message>
            <source>外观</source>
            <translation>Appearance</translation>
        </message>
        <message>
            <source>客户</source>
            <translation>Client</translation>
        </message>
        <message>
            <source>导出全部 %lld 个镜头</source>
            <translation>Exports all %lld shots</translation>
        </message>
        <message>
            <source>导出当前筛选出的 %lld 个镜头</source>
            <translation>Exports the %lld shots of the current filter</translation>
        </message>
        <message>
            <source>将永久删除「%@」及其全部镜头、参考图、评论、通告单等数据，无法撤销。</source>
            <translation>“%@” and all its shots, reference images, comments, call sheets and other data will be deleted for good. This cannot be undone.</translation>
        </message>
        <message>
            <source>将项目移出团队？</source>
            <translation>Remove Project from Team?</translation>
        </message>
        <message>
            <source>已加入团队</source>
            <translation>You joined the team</translation>
        </message>
        <message>
            <source>已加入项目</source>
            <translation>You joined the project</translation>
        </message>
        <message>
            <source>已复制客户链接</source>
            <translation>Client link copied</translation>
        </message>
        <message>
            <source>已移出团队</source>
            <translation>Removed from the team</translation>
        </message>
        <message>
            <source>当前项目</source>
            <translation>Current Project</translation>
        </message>
        <message>
            <source>打开</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>拍摄日期</source>
            <translation>Shooting date</translation>
        </message>
        <message>
            <source>拍摄进度</source>
            <translation>Progress</translation>
        </message>
        <message>
            <source>搜索项目、镜头…</source>
            <translation>Search projects, shots…</translation>
        </message>
        <message>
            <source>收集来的灵感会出现在这里。</source>
            <translation>Ideas you collect show up here.</translation>
        </message>
        <message>
            <source>显示侧边栏</source>
            <translation>Show Sidebar</translation>
        </message>
        <message>
            <source>暂无动态</source>
            <translation>No activity yet</translation>
        </message>
        <message>
            <source>暂无评论</source>
            <translation>No comments yet</translation>
        </message>
        <message>
            <source>暂无通知</source>
            <translation>No notifications</translation>
        </message>
        <message>
            <source>最近的项目</source>
            <translation>Recent projects</translation>
        </message>
        <message>
            <source>未定</source>
            <translation>Not set</translation>
        </message>
        <message>
            <source>未登录</source>
            <translation>Not signed in</translation>
        </message>
        <message>
            <source>权限</source>
            <translation>Permissions</translation>
        </message>
        <message>
            <source>权限与成员</source>
            <translation>Permissions &amp; Members</translation>
        </message>
        <message>
            <source>查看全部</source>
            <translation>View All</translation>
        </message>
        <message>
            <source>正在加载评论…</source>
            <translation>Loading comments…</translation>
        </message>
        <message>
            <source>没有匹配「%@」的结果</source>
            <translation>No results for “%@”</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>Light</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>灵感箱</source>
            <translation>Idea Inbox</translation>
        </message>
        <message>
            <source>用户反馈</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>画幅</source>
            <translation>Frame</translation>
        </message>
        <message>
            <source>确认移出</source>
            <translation>Remove</translation>
        </message>
        <message>
            <source>移出团队</source>
            <translation>Remove from Team</translation>
        </message>
        <message>
            <source>移出团队失败：</source>
            <translation>Could not remove from the team: </translation>
        </message>
        <message>
            <source>移到团队</source>
            <translation>Move to Team</translation>
        </message>
        <message>
            <source>移到团队…</source>
            <translation>Move to Team…</translation>
        </message>
        <message>
            <source>粘贴项目或团队的邀请链接</source>
            <translation>Paste a project or team invite link</translation>
        </message>
        <message>
            <source>编辑项目</source>
            <translation>Edit Project</translation>
        </message>
        <message>
            <source>解散团队</source>
            <translation>Dissolve Team</translation>
        </message>
        <message>
            <source>设为仅成员可见</source>
            <translation>Make Members Only</translation>
        </message>
        <message>
            <source>设为团队可见</source>
            <translation>Make Visible to Team</translation>
        </message>
        <message>
            <source>设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>评论加载失败</source>
            <translation>Could not load the comments</translation>
        </message>
        <message>
            <source>账户与安全</source>
            <translation>Account &amp; Security</translation>
        </message>
        <message>
            <source>输入关键词搜索项目名 / 题材，或镜头的画面内容、台词、备注</source>
            <translation>Type to search project names and types, or shot content, dialogue and notes</translation>
        </message>
        <message>
            <source>返回项目库</source>
            <translation>Back to Library</translation>
        </message>
        <message>
            <source>还没有其他成员</source>
            <translation>No other members yet</translation>
        </message>
        <message>
            <source>还没有项目</source>
            <translation>No projects yet</translation>
        </message>
        <message>
            <source>这一页的设置稍后提供。</source>
            <translation>The settings of this page come later.</translation>
        </message>
        <message>
            <source>这不是有效的邀请链接</source>
            <translation>This is not a valid invite link</translation>
        </message>
        <message>
            <source>这里还没有项目</source>
            <translation>No projects here yet</translation>
        </message>
        <message>
            <source>退出「%@」后将不再看到该项目，需要对方重新邀请才能加入。</source>
            <translation>After leaving “%@” you will no longer see it; you need a new invitation to join again.</translation>
        </message>
        <message>
            <source>退出团队</source>
            <translation>Leave Team</translation>
        </message>
        <message>
            <source>退出项目</source>
            <translation>Leave Project</translation>
        </message>
        <message>
            <source>退出项目失败</source>
            <translation>Could not leave the project</translation>
        </message>
        <message>
            <source>退出项目？</source>
            <translation>Leave Project?</translation>
        </message>
        <message>
            <source>通告单有更新</source>
            <translation>A call sheet was updated</translation>
        </message>
        <message>
            <source>通知</source>
            <translation>Notifications</translation>
        </message>
        <message>
            <source>通过链接加入</source>
            <translation>Join by Link</translation>
        </message>
        <message>
            <source>邀请链接</source>
            <translation>Invite link</translation>
        </message>
        <message>
            <source>链接生成失败</source>
            <translation>Could not create the link</translation>
        </message>
        <message>
            <source>镜头</source>
            <translation>Shots</translation>
        </message>
        <message>
            <source>镜头 %@ 的评论</source>
            <translation>Comments on shot %@</translation>
        </message>
        <message>
            <source>镜头 · %lld</source>
            <translation>Shots · %lld</translation>
        </message>
        <message>
            <source>长图、PDF、CSV 与客户查看链接在这里生成。</source>
            <translation>Long images, PDFs, CSVs and client view links are made here.</translation>
        </message>
        <message>
            <source>隐藏侧边栏</source>
            <translation>Hide Sidebar</translation>
        </message>
        <message>
            <source>项目 · %lld</source>
            <translation>Projects · %lld</translation>
        </message>
        <message>
            <source>项目名称</source>
            <translation>Project name</translation>
        </message>
        <message>
            <source>项目库</source>
            <translation>Library</translation>
        </message>
        <message>
            <source>项目成员</source>
            <translation>Project members</translation>
        </message>
        <message>
            <source>首页</source>
            <translation>Home</translation>
        </message>
        <message>
            <source>（未填写画面内容）</source>
            <translation>(No content yet)</translation>
        </message>
        <message>
        <source>Velotide</source>
        <translation>Velotide</translation>
    </message>
        <message>
            <source>他人也修改了这些内容</source>
            <translation>Someone else also changed this</translation>
        </message>
        <message>
            <source>现在显示的是对方较新的修改。你写的内容：
%@</source>
            <translation>Their newer change is shown now. What you wrote:
%@</translation>
        </message>
        <message>
            <source>保留对方的</source>
            <translation>Keep Theirs</translation>
        </message>
        <message>
            <source>恢复我的内容</source>
            <translation>Restore Mine</translation>
        </message>
</context>
</TS>
