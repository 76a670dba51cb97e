<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>projects</name>
        <message>
            <source>%lld 个</source>
            <translation>%lld</translation>
        </message>
        <message>
            <source>%lld 个成员 · %lld 个项目</source>
            <translation>Members: %lld · Projects: %lld</translation>
        </message>
        <message numerus="yes">
            <source>%lld 个成员 · 默认%@</source>
            <translation>
                <numerusform>%lld member · default: %@</numerusform>
                <numerusform>%lld members · default: %@</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%lld 个镜头</source>
            <translation>
                <numerusform>%lld shot</numerusform>
                <numerusform>%lld shots</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%lld 个项目 · 只有你自己</source>
            <translation>
                <numerusform>%lld project · only you</numerusform>
                <numerusform>%lld projects · only you</numerusform>
            </translation>
        </message>
        <message>
            <source>yyyy 年 M 月 d 日</source>
            <translation>MMM d, yyyy</translation>
        </message>
        <message>
            <source>个人空间</source>
            <translation>Personal space</translation>
        </message>
        <message>
            <source>仅你单独添加的成员可见。</source>
            <translation>Only members you add one by one can see it.</translation>
        </message>
        <message>
            <source>从模板或空白开始</source>
            <translation>From a template or from scratch</translation>
        </message>
        <message>
            <source>你还没有加入任何团队</source>
            <translation>You haven't joined any team yet</translation>
        </message>
        <message>
            <source>例：品牌 TVC · Quenlo咖啡</source>
            <translation>e.g. Brand TVC · Quenlo Coffee</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>先创建团队，之后就能把这个项目转进去。</source>
            <translation>Create a team first, then you can move this project into it.</translation>
        </message>
        <message>
            <source>全体团队成员按默认权限自动可进。</source>
            <translation>Every team member can open it with the team's default permission.</translation>
        </message>
        <message>
            <source>分享 / 交付</source>
            <translation>Share / Deliver</translation>
        </message>
        <message>
            <source>创建团队</source>
            <translation>Create Team</translation>
        </message>
        <message>
            <source>创建项目</source>
            <translation>Create Project</translation>
        </message>
        <message>
            <source>删除项目</source>
            <translation>Delete Project</translation>
        </message>
        <message>
            <source>加入</source>
            <translation>Join</translation>
        </message>
        <message>
            <source>加入中…</source>
            <translation>Joining…</translation>
        </message>
        <message>
            <source>加入失败：链接无效或已过期</source>
            <translation>Couldn't join: the link is invalid or has expired</translation>
        </message>
        <message>
            <source>加入项目</source>
            <translation>Join Project</translation>
        </message>
        <message>
            <source>加入项目 / 团队</source>
            <translation>Join a Project / Team</translation>
        </message>
        <message>
            <source>加载中…</source>
            <translation>Loading…</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message numerus="yes">
            <source>只有你自己 · %lld 个项目</source>
            <translation>
                <numerusform>Only you · %lld project</numerusform>
                <numerusform>Only you · %lld projects</numerusform>
            </translation>
        </message>
        <message>
            <source>可见性修改失败</source>
            <translation>Could not change the visibility</translation>
        </message>
        <message>
            <source>团队可见</source>
            <translation>Visible to the team</translation>
        </message>
        <message>
            <source>团队设置</source>
            <translation>Team Settings</translation>
        </message>
        <message>
            <source>在此粘贴分享链接</source>
            <translation>Paste the shared link here</translation>
        </message>
        <message>
            <source>复制客户链接</source>
            <translation>Copy Client Link</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>客户</source>
            <translation>Client</translation>
        </message>
        <message>
            <source>客户 / 品牌（选填）</source>
            <translation>Client / brand (optional)</translation>
        </message>
        <message>
            <source>导入分镜表</source>
            <translation>Import Storyboard</translation>
        </message>
        <message>
            <source>导入的分镜项目</source>
            <translation>Imported storyboard project</translation>
        </message>
        <message numerus="yes">
            <source>将创建 %lld 个镜头，创建后可继续编辑。</source>
            <translation>
                <numerusform>%lld shot will be created; you can keep editing it afterwards.</numerusform>
                <numerusform>%lld shots will be created; you can keep editing them afterwards.</numerusform>
            </translation>
        </message>
        <message>
            <source>已加入团队</source>
            <translation>Joined the team</translation>
        </message>
        <message>
            <source>已完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>已选择</source>
            <translation>Selected</translation>
        </message>
        <message>
            <source>打开项目</source>
            <translation>Open Project</translation>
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
            <source>指定成员</source>
            <translation>Specific members</translation>
        </message>
        <message>
            <source>新建项目</source>
            <translation>New Project</translation>
        </message>
        <message>
            <source>无法保存</source>
            <translation>Couldn't Save</translation>
        </message>
        <message>
            <source>未设置</source>
            <translation>Not set</translation>
        </message>
        <message>
            <source>未选择</source>
            <translation>Not selected</translation>
        </message>
        <message>
            <source>本机保存失败，请重试：</source>
            <translation>Couldn't save on this computer, please try again: </translation>
        </message>
        <message>
            <source>权限</source>
            <translation>Permissions</translation>
        </message>
        <message>
            <source>此项目属于团队「%@」，选择谁能看到它。</source>
            <translation>This project belongs to the team “%@”. Choose who can see it.</translation>
        </message>
        <message>
            <source>没有识别到有效的分享链接</source>
            <translation>No valid share link found</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>添加可见此私密项目的指定成员</source>
            <translation>Add a member who can see this private project</translation>
        </message>
        <message>
            <source>清空</source>
            <translation>Clear</translation>
        </message>
        <message>
            <source>点右上角「新建项目」开始。</source>
            <translation>Click “New Project” at the top right to start.</translation>
        </message>
        <message>
            <source>画幅</source>
            <translation>Frame</translation>
        </message>
        <message>
            <source>知道了</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>确认转换</source>
            <translation>Move to Team</translation>
        </message>
        <message>
            <source>私密</source>
            <translation>Private</translation>
        </message>
        <message>
            <source>移出团队</source>
            <translation>Remove from Team</translation>
        </message>
        <message>
            <source>管理成员</source>
            <translation>Manage members</translation>
        </message>
        <message>
            <source>类型</source>
            <translation>Type</translation>
        </message>
        <message>
            <source>粘贴</source>
            <translation>Paste</translation>
        </message>
        <message>
            <source>粘贴他人分享的邀请链接，自动识别并加入对方的项目或团队。</source>
            <translation>Paste an invite link someone shared with you; it is recognised and you join their project or team.</translation>
        </message>
        <message>
            <source>编辑项目</source>
            <translation>Edit Project</translation>
        </message>
        <message>
            <source>设为团队可见</source>
            <translation>Make Visible to Team</translation>
        </message>
        <message>
            <source>设为私密</source>
            <translation>Make Private</translation>
        </message>
        <message>
            <source>试用示例</source>
            <translation>Try the Sample</translation>
        </message>
        <message>
            <source>请先登录后再创建项目，当前填写的内容会保留。</source>
            <translation>Please sign in before creating a project. What you've entered is kept.</translation>
        </message>
        <message>
            <source>账号已切换，请返回后重新创建。当前填写的内容会保留。</source>
            <translation>The account has changed. Go back and create it again; what you've entered is kept.</translation>
        </message>
        <message>
            <source>转为团队项目</source>
            <translation>Move to a Team</translation>
        </message>
        <message>
            <source>转换中…</source>
            <translation>Moving…</translation>
        </message>
        <message>
            <source>还没有项目</source>
            <translation>No projects yet</translation>
        </message>
        <message>
            <source>退出项目</source>
            <translation>Leave Project</translation>
        </message>
        <message>
            <source>选择团队</source>
            <translation>Choose a team</translation>
        </message>
        <message>
            <source>选择谁能看到此项目。</source>
            <translation>Choose who can see this project.</translation>
        </message>
        <message>
            <source>选择这个项目要归入的团队。</source>
            <translation>Choose the team this project goes into.</translation>
        </message>
        <message>
            <source>镜头数</source>
            <translation>Shots</translation>
        </message>
        <message>
            <source>项目不存在或已被删除，请刷新项目列表。</source>
            <translation>The project doesn't exist or was deleted. Please refresh the project list.</translation>
        </message>
        <message>
            <source>项目信息</source>
            <translation>Project Info</translation>
        </message>
        <message>
            <source>项目内容和创建者不会改变。转换后，团队成员将按团队默认权限访问。</source>
            <translation>The project's content and creator don't change. Afterwards, team members access it with the team's default permission.</translation>
        </message>
        <message>
            <source>项目名称</source>
            <translation>Project name</translation>
        </message>
        <message>
            <source>项目已加入</source>
            <translation>Joined the project</translation>
        </message>
        <message>
            <source>项目权限</source>
            <translation>Project Permissions</translation>
        </message>
    </context>
</TS>
