<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>collab</name>
        <message>
            <source> %@</source>
            <translation> %@</translation>
        </message>
        <message>
            <source> · 角色：</source>
            <translation> · role: </translation>
        </message>
        <message>
            <source> 修改了 </source>
            <translation> changed </translation>
        </message>
        <message>
            <source> 创建了项目 </source>
            <translation> created the project </translation>
        </message>
        <message>
            <source> 删除了 </source>
            <translation> deleted </translation>
        </message>
        <message>
            <source> 加入了项目</source>
            <translation> joined the project</translation>
        </message>
        <message>
            <source> 把 </source>
            <translation> updated </translation>
        </message>
        <message>
            <source> 把你排入 </source>
            <translation> put you on the </translation>
        </message>
        <message>
            <source> 改为 </source>
            <translation> to </translation>
        </message>
        <message>
            <source> 更新了成员权限</source>
            <translation> changed a member’s permission</translation>
        </message>
        <message>
            <source> 更新了项目信息</source>
            <translation> updated the project details</translation>
        </message>
        <message>
            <source> 有新动态</source>
            <translation> has news for you</translation>
        </message>
        <message>
            <source> 添加了 </source>
            <translation> added </translation>
        </message>
        <message>
            <source> 的</source>
            <translation>: </translation>
        </message>
        <message>
            <source> 的 %@%@</source>
            <translation>: %@%@</translation>
        </message>
        <message>
            <source> 的状态改为 </source>
            <translation>: status set to </translation>
        </message>
        <message>
            <source> 移除了成员</source>
            <translation> removed a member</translation>
        </message>
        <message>
            <source> 等%lld项</source>
            <translation> (%lld in all)</translation>
        </message>
        <message>
            <source> 编辑了 </source>
            <translation> edited </translation>
        </message>
        <message>
            <source> 评论了 </source>
            <translation> commented on </translation>
        </message>
        <message>
            <source> 退出了项目</source>
            <translation> left the project</translation>
        </message>
        <message>
            <source> 邀请你加入 </source>
            <translation> invited you to </translation>
        </message>
        <message>
            <source>%@ 秒</source>
            <translation>%@ s</translation>
        </message>
        <message>
            <source>%lld</source>
            <translation>%lld</translation>
        </message>
        <message>
            <source>%lld 分钟前</source>
            <translation>%lld min ago</translation>
        </message>
        <message>
            <source>%lld 天前</source>
            <translation>%lld d ago</translation>
        </message>
        <message>
            <source>%lld 小时前</source>
            <translation>%lld h ago</translation>
        </message>
        <message>
            <source>「%@」</source>
            <translation>“%@”</translation>
        </message>
        <message>
            <source>举报失败：%@</source>
            <translation>Could not report: %@</translation>
        </message>
        <message>
            <source>举报将通知项目所有者处理；明显违规的内容会在 24 小时内被移除。</source>
            <translation>The project owner is told of the report; content that clearly breaks the rules is removed within 24 hours.</translation>
        </message>
        <message>
            <source>举报评论</source>
            <translation>Report comment</translation>
        </message>
        <message>
            <source>举报这条评论</source>
            <translation>Report this comment</translation>
        </message>
        <message>
            <source>今天</source>
            <translation>Today</translation>
        </message>
        <message>
            <source>全部</source>
            <translation>All</translation>
        </message>
        <message>
            <source>全部已读</source>
            <translation>Mark all as read</translation>
        </message>
        <message>
            <source>其他不当内容</source>
            <translation>Other inappropriate content</translation>
        </message>
        <message>
            <source>写评论…，输入 @ 提及成员</source>
            <translation>Write a comment… type @ to mention a member</translation>
        </message>
        <message>
            <source>刚刚</source>
            <translation>just now</translation>
        </message>
        <message>
            <source>创建者</source>
            <translation>Creator</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>删除失败：%@</source>
            <translation>Could not delete: %@</translation>
        </message>
        <message>
            <source>删除评论</source>
            <translation>Delete comment</translation>
        </message>
        <message>
            <source>参考图</source>
            <translation>Reference images</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>取消屏蔽 · %@</source>
            <translation>Unblock · %@</translation>
        </message>
        <message>
            <source>取消屏蔽失败：%@</source>
            <translation>Could not unblock: %@</translation>
        </message>
        <message>
            <source>台词</source>
            <translation>Dialogue</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>Time of day</translation>
        </message>
        <message>
            <source>垃圾信息</source>
            <translation>Spam</translation>
        </message>
        <message>
            <source>填为 </source>
            <translation> set to </translation>
        </message>
        <message>
            <source>备注/机位</source>
            <translation>Notes / camera position</translation>
        </message>
        <message>
            <source>好</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>实拍记录</source>
            <translation>On-set notes</translation>
        </message>
        <message>
            <source>屏蔽失败：%@</source>
            <translation>Could not block: %@</translation>
        </message>
        <message>
            <source>屏蔽此人</source>
            <translation>Block this person</translation>
        </message>
        <message>
            <source>已取消屏蔽。</source>
            <translation>User unblocked.</translation>
        </message>
        <message>
            <source>已屏蔽 %lld</source>
            <translation>Blocked %lld</translation>
        </message>
        <message>
            <source>已屏蔽用户</source>
            <translation>Blocked user</translation>
        </message>
        <message>
            <source>已屏蔽该用户，其评论将不再对你显示。</source>
            <translation>User blocked. You will no longer see their comments.</translation>
        </message>
        <message>
            <source>已恢复</source>
            <translation>Restored</translation>
        </message>
        <message>
            <source>已撤销</source>
            <translation>Undone</translation>
        </message>
        <message>
            <source>已收到举报。我们会在 24 小时内处理明显违规的内容，感谢你的反馈。</source>
            <translation>Report received. Content that clearly breaks the rules is handled within 24 hours. Thank you for letting us know.</translation>
        </message>
        <message>
            <source>恢复</source>
            <translation>Restore</translation>
        </message>
        <message>
            <source>成员</source>
            <translation>Member</translation>
        </message>
        <message>
            <source>我</source>
            <translation>Me</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>拍摄通告</source>
            <translation>call sheet</translation>
        </message>
        <message>
            <source>提及成员</source>
            <translation>Mention a member</translation>
        </message>
        <message>
            <source>撤销</source>
            <translation>Undo</translation>
        </message>
        <message>
            <source>撤销失败</source>
            <translation>Undo failed</translation>
        </message>
        <message>
            <source>改为 </source>
            <translation> set to </translation>
        </message>
        <message>
            <source>时长</source>
            <translation>Duration</translation>
        </message>
        <message>
            <source>昨天</source>
            <translation>Yesterday</translation>
        </message>
        <message>
            <source>昨天 %@</source>
            <translation>Yesterday %@</translation>
        </message>
        <message>
            <source>昨天 HH:mm</source>
            <translation>'Yesterday' HH:mm</translation>
        </message>
        <message>
            <source>景别</source>
            <translation>Framing</translation>
        </message>
        <message>
            <source>暂无动态</source>
            <translation>No activity yet</translation>
        </message>
        <message>
            <source>暂时没有新通知</source>
            <translation>No new notifications</translation>
        </message>
        <message>
            <source>更换了参考图</source>
            <translation>replaced the reference images</translation>
        </message>
        <message>
            <source>更早</source>
            <translation>Earlier</translation>
        </message>
        <message>
            <source>有新动态时会在这里提醒你</source>
            <translation>You will be told here when something happens</translation>
        </message>
        <message>
            <source>本周</source>
            <translation>This week</translation>
        </message>
        <message>
            <source>某成员</source>
            <translation>Someone</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>Tags</translation>
        </message>
        <message>
            <source>清空了 </source>
            <translation>cleared </translation>
        </message>
        <message>
            <source>焦段</source>
            <translation>Focal length</translation>
        </message>
        <message>
            <source>状态</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>由 </source>
            <translation> from </translation>
        </message>
        <message>
            <source>画面内容</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>知道了</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>空</source>
            <translation>Empty</translation>
        </message>
        <message>
            <source>管理已屏蔽用户</source>
            <translation>Manage blocked users</translation>
        </message>
        <message>
            <source>评论</source>
            <translation>Comment</translation>
        </message>
        <message>
            <source>发送中…</source>
            <translation>Sending…</translation>
        </message>
        <message>
            <source>评论发送失败：%@</source>
            <translation>Could not send the comment: %@</translation>
        </message>
        <message>
            <source>评论最多 5000 字，请删减后再发送。</source>
            <translation>A comment can have at most 5,000 characters. Please shorten it and send it again.</translation>
        </message>
        <message>
            <source>运镜</source>
            <translation>Movement</translation>
        </message>
        <message>
            <source>还没有评论，开始批注吧</source>
            <translation>No comments yet. Start the discussion.</translation>
        </message>
        <message>
            <source>通知</source>
            <translation>Notifications</translation>
        </message>
        <message>
            <source>镜号</source>
            <translation>Shot No.</translation>
        </message>
        <message>
            <source>镜号 %@</source>
            <translation>Shot %@</translation>
        </message>
        <message>
            <source>镜头</source>
            <translation>Shots</translation>
        </message>
        <message>
            <source>骚扰或辱骂</source>
            <translation>Harassment or abuse</translation>
        </message>
        <message>
            <source>，权限：</source>
            <translation>, permission: </translation>
        </message>
        <message numerus="yes">
            <source>%lld 项在这次修改之后又被改过，未撤销</source>
            <translation>
                <numerusform>%lld field was changed again after this edit and keeps its newer value</numerusform>
                <numerusform>%lld fields were changed again after this edit and keep their newer values</numerusform>
            </translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>：</source>
            <translation>: </translation>
        </message>
        <message>
            <source> 在 %@ @了你</source>
            <translation> mentioned you in %@</translation>
        </message>
        <message>
            <source> 在 %1$@ %2$@</source>
            <translation> %2$@ in %1$@</translation>
        </message>
    </context>
</TS>
