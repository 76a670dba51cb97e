<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>cloudsync</name>
        <message>
            <source>尚未登录，请先登录。</source>
            <translation>You are not signed in. Please sign in first.</translation>
        </message>
        <message>
            <source>服务器返回的数据无法读取。</source>
            <translation>The server's answer could not be read.</translation>
        </message>
        <message>
            <source>没有生成邀请链接，请稍后重试</source>
            <translation>No invite link was created. Please try again later.</translation>
        </message>
        <message>
            <source>邀请链接服务还没配置完成。请先在 Supabase 执行 invite_links.sql。</source>
            <translation>The invite link service is not set up yet. Run invite_links.sql in Supabase first.</translation>
        </message>
        <message>
            <source>没有找到这个昵称或邮箱对应的注册用户</source>
            <translation>No registered user has this nickname or email address.</translation>
        </message>
        <message>
            <source>有多个同名用户，请改用对方的邮箱添加</source>
            <translation>Several users have this name. Add the person by email address instead.</translation>
        </message>
        <message>
            <source>这个项目已经属于团队，无需再次转换。</source>
            <translation>This project already belongs to a team.</translation>
        </message>
        <message>
            <source>项目不存在或已被删除，请刷新项目列表。</source>
            <translation>The project does not exist or was deleted. Please refresh the project list.</translation>
        </message>
        <message>
            <source>只有项目所有者可以把个人项目转为团队项目。</source>
            <translation>Only the project owner can turn a personal project into a team project.</translation>
        </message>
        <message>
            <source>你已不在这个团队中，请刷新团队列表后重试。</source>
            <translation>You are no longer in this team. Refresh the team list and try again.</translation>
        </message>
        <message>
            <source>暂时无法转换，请检查网络后重试。</source>
            <translation>The project cannot be moved right now. Check your connection and try again.</translation>
        </message>
        <message>
            <source>只有团队所有者可以转让所有权。</source>
            <translation>Only the team owner can transfer ownership.</translation>
        </message>
        <message>
            <source>这个团队已不存在，请刷新团队列表。</source>
            <translation>This team no longer exists. Refresh the team list.</translation>
        </message>
        <message>
            <source>不能移除团队所有者。</source>
            <translation>The team owner can't be removed.</translation>
        </message>
        <message>
            <source>团队所有者不能退出团队，请先转让所有权或解散团队。</source>
            <translation>The team owner can't leave the team. Transfer the ownership first, or dissolve the team.</translation>
        </message>
        <message>
            <source>目标用户已不在团队中，请刷新成员列表后重试。</source>
            <translation>That person is no longer in the team. Refresh the member list and try again.</translation>
        </message>
        <message>
            <source>暂时无法转让所有权，请检查网络后重试。</source>
            <translation>Ownership cannot be transferred right now. Check your connection and try again.</translation>
        </message>
        <message>
            <source>项目未能加入团队，已放回原处：%@</source>
            <translation>The project could not join the team and is back where it was: %@</translation>
        </message>
        <message>
            <source>退出项目失败：%@</source>
            <translation>Could not leave the project: %@</translation>
        </message>
        <message>
            <source>项目所有者不能退出自己的项目。</source>
            <translation>The project owner cannot leave their own project.</translation>
        </message>
        <message>
            <source>你是通过团队看到这个项目的，不能单独退出。</source>
            <translation>You see this project through your team and cannot leave it on its own.</translation>
        </message>
        <message>
            <source>无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。</source>
            <translation>Cannot create an invite link: you need to be the project owner or have edit permission, and the project must be synced to the cloud.</translation>
        </message>
        <message>
            <source>拉取失败：</source>
            <translation>Download failed: </translation>
        </message>
        <message>
            <source>✗ 推送失败：</source>
            <translation>✗ Upload failed: </translation>
        </message>
        <message>
            <source>未能保存本机项目，请重试：</source>
            <translation>Could not save the project on this computer. Please try again: </translation>
        </message>
        <message>
            <source>项目删除失败：</source>
            <translation>Project deletion failed: </translation>
        </message>
        <message>
            <source>只有项目所有者可以删除整个项目</source>
            <translation>Only the project owner can delete the whole project</translation>
        </message>
        <message>
            <source>成员拉取失败：%@</source>
            <translation>Could not load members: %@</translation>
        </message>
        <message>
            <source>用户</source>
            <translation>User</translation>
        </message>
        <message>
            <source>团队拉取失败：</source>
            <translation>Could not load teams: </translation>
        </message>
        <message>
            <source>团队成员拉取失败：</source>
            <translation>Could not load team members: </translation>
        </message>
        <message>
            <source>未能保存本机更改，请重试：%@</source>
            <translation>Could not save the local changes. Please try again: %@</translation>
        </message>
        <message>
            <source>未能保存本机状态，请重试：%@</source>
            <translation>Could not save the local status. Please try again: %@</translation>
        </message>
        <message>
            <source>镜头 %@ 尚未同步：%@</source>
            <translation>Shot %@ is not synced yet: %@</translation>
        </message>
        <message>
            <source>镜头 %@ 只同步了一部分，未发送：%@</source>
            <translation>Shot %@ was only partly synced. Not sent: %@</translation>
        </message>
        <message>
            <source>镜头 %@ 的参考图找不到了，已跳过：%@</source>
            <translation>A reference image of shot %@ can no longer be found and was skipped: %@</translation>
        </message>
        <message>
            <source>镜头拉取失败：%@</source>
            <translation>Could not load the shots: %@</translation>
        </message>
        <message>
            <source>镜头追赶失败：%@</source>
            <translation>Could not catch up on the shots: %@</translation>
        </message>
        <message>
            <source>镜头删除失败：%@</source>
            <translation>Could not delete the shot: %@</translation>
        </message>
        <message>
            <source>恢复镜头失败：%@</source>
            <translation>Could not restore the shot: %@</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>Time of day</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>实拍记录</source>
            <translation>On-set notes</translation>
        </message>
        <message>
            <source>参考图</source>
            <translation>Reference images</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>Tags</translation>
        </message>
        <message>
            <source>自定义列</source>
            <translation>Custom columns</translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>镜头 %@ 的数据无法读取，本机保留原样</source>
            <translation>The data of shot %@ could not be read; it is kept as it is on this computer</translation>
        </message>
        <message numerus="yes">
            <source>%lld 个镜头的数据无法读取，本机保留原样：%@</source>
            <translation>
                <numerusform>The data of %lld shot could not be read; it is kept as it is on this computer: %@</numerusform>
                <numerusform>The data of %lld shots could not be read; they are kept as they are on this computer: %@</numerusform>
            </translation>
        </message>
        <message>
            <source>镜头 %@ 在你删除后，因他人的修改又回来了</source>
            <translation>Shot %@ came back after you deleted it, because someone else edited it</translation>
        </message>
        <message>
            <source>镜头 %@ 已被他人删除，你之后的修改没有保留；可在项目动态中恢复</source>
            <translation>Shot %@ was deleted by someone else and your later changes were not kept; you can restore it from the project's activity</translation>
        </message>
        <message>
            <source>项目「%@」已被所有者删除，本机的改动未能保存</source>
            <translation>Project “%@” was deleted by its owner; the changes made on this computer could not be saved</translation>
        </message>
        <message>
            <source>服务器暂时无法响应，请稍后重试。</source>
            <translation>The server is not answering right now. Please try again later.</translation>
        </message>
        <message>
            <source>顺序</source>
            <translation>Order</translation>
        </message>
        <message>
            <source>（空）</source>
            <translation>(empty)</translation>
        </message>
        <message>
            <source>%@ 张参考图</source>
            <translation>%@ reference images</translation>
        </message>
        <message>
            <source>镜头 %@ 的「%@」：%@</source>
            <translation>Shot %@, “%@”: %@</translation>
        </message>
        <message>
            <source>评论「%@」未能发送：%@</source>
            <translation>Comment “%@” could not be sent: %@</translation>
        </message>
        <message>
            <source>这个拍摄日已在云端删除。</source>
            <translation>This shoot day was deleted in the cloud.</translation>
        </message>
        <message>
            <source>其他成员在此期间修改了这个拍摄日，已为你保留。</source>
            <translation>Another member changed this shoot day meanwhile, so it has been kept.</translation>
        </message>
        <message>
            <source>每个镜头最多可以添加 9 张参考图。</source>
            <translation>A shot can have at most 9 reference images.</translation>
        </message>
        <message>
            <source>每个项目最多 10 个自定义列。</source>
            <translation>A project can have at most 10 custom columns.</translation>
        </message>
        <message>
            <source>每个单选列最多 30 个选项。</source>
            <translation>A single-choice column can have at most 30 options.</translation>
        </message>
        <message>
            <source>这个镜头在云端已不存在。</source>
            <translation>This shot no longer exists in the cloud.</translation>
        </message>
        <message>
            <source>这条评论在云端已不存在。</source>
            <translation>This comment no longer exists in the cloud.</translation>
        </message>
        <message>
            <source>找不到这位成员，可能已被移出项目，请刷新成员列表后重试。</source>
            <translation>This member can't be found; they may have been removed from the project. Refresh the member list and try again.</translation>
        </message>
        <message>
            <source>项目所有者已在项目中，其权限不能更改。</source>
            <translation>The project owner is already in the project, and their permission can't be changed.</translation>
        </message>
        <message>
            <source>你已不是这个项目的成员。</source>
            <translation>You are no longer a member of this project.</translation>
        </message>
        <message>
            <source>没有权限完成这项更改。</source>
            <translation>You do not have permission to make this change.</translation>
        </message>
        <message>
            <source>文字超过了可以保存的长度（最多 %lld 个字），这项更改没有保存到云端。</source>
            <translation>The text is longer than can be saved (at most %lld characters); this change was not saved to the cloud.</translation>
        </message>
        <message>
            <source>文字超过了可以保存的长度，这项更改没有保存到云端。</source>
            <translation>The text is longer than can be saved; this change was not saved to the cloud.</translation>
        </message>
</context>
</TS>
