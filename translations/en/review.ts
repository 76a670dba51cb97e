<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>review</name>
        <message>
            <source>%@ · %@</source>
            <translation>%@ · %@</translation>
        </message>
        <message>
            <source>%lld 条待处理 · %lld 次确认</source>
            <translation>Open: %lld · Approvals: %lld</translation>
        </message>
        <message>
            <source>V%lld %@</source>
            <translation>V%lld %@</translation>
        </message>
        <message>
            <source>V%lld · 审阅反馈</source>
            <translation>V%lld · Review feedback</translation>
        </message>
        <message>
            <source>体验改进</source>
            <translation>Experience improvement</translation>
        </message>
        <message>
            <source>你希望如何改进？它会帮助你完成什么？</source>
            <translation>How would you like it to improve? What would it help you get done?</translation>
        </message>
        <message>
            <source>关闭链接</source>
            <translation>Turn off link</translation>
        </message>
        <message>
            <source>再写一条</source>
            <translation>Write another</translation>
        </message>
        <message>
            <source>分享链接</source>
            <translation>Share link</translation>
        </message>
        <message>
            <source>删除 V%lld</source>
            <translation>Delete V%lld</translation>
        </message>
        <message>
            <source>删除审阅版本</source>
            <translation>Delete review version</translation>
        </message>
        <message>
            <source>删除审阅版本？</source>
            <translation>Delete review version?</translation>
        </message>
        <message>
            <source>刷新</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>功能建议</source>
            <translation>Feature request</translation>
        </message>
        <message>
            <source>反馈已收到</source>
            <translation>Feedback received</translation>
        </message>
        <message>
            <source>反馈类型</source>
            <translation>Type</translation>
        </message>
        <message>
            <source>发布</source>
            <translation>Publish</translation>
        </message>
        <message>
            <source>发布新审阅版本</source>
            <translation>Publish new review version</translation>
        </message>
        <message>
            <source>发布此版本？</source>
            <translation>Publish this version?</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>只有项目所有者和管理员可以发布审阅版本、查看客户反馈。</source>
            <translation>Only the project's owner and admins can publish review versions and read client feedback.</translation>
        </message>
        <message>
            <source>回复并标记已处理</source>
            <translation>Reply and mark handled</translation>
        </message>
        <message>
            <source>在哪个页面、进行了什么操作？预期结果和实际情况分别是什么？</source>
            <translation>Which page, and what did you do? What did you expect, and what happened instead?</translation>
        </message>
        <message>
            <source>在浏览器中打开</source>
            <translation>Open in browser</translation>
        </message>
        <message>
            <source>处理说明（客户可见）</source>
            <translation>Handling note (visible to the client)</translation>
        </message>
        <message>
            <source>复制链接</source>
            <translation>Copy link</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>审阅 V%lld 已发布，可分享链接给客户。</source>
            <translation>Review V%lld is published. You can share the link with your client.</translation>
        </message>
        <message>
            <source>审阅版本</source>
            <translation>Review versions</translation>
        </message>
        <message>
            <source>客户姓名由对方自行填写，不代表实名认证或电子签名。</source>
            <translation>Client names are entered by the clients themselves; they are not verified identities or electronic signatures.</translation>
        </message>
        <message>
            <source>客户审阅</source>
            <translation>Client review</translation>
        </message>
        <message>
            <source>客户审阅服务尚未就绪，请稍后再试。</source>
            <translation>Client review isn't available yet. Please try again later.</translation>
        </message>
        <message>
            <source>这个审阅版本已被删除。</source>
            <translation>This review version has been deleted.</translation>
        </message>
        <message>
            <source>审阅链接已关闭或失效，复制的链接无法打开</source>
            <translation>The review link is off or no longer valid; the copied link won't open</translation>
        </message>
        <message>
            <source>将公开当前已同步的画面内容、台词、备注与全部参考图快照。不包含实拍记录。后续修改项目不会改变此版本。</source>
            <translation>This shares a snapshot of the synced picture content, dialogue, notes and all reference images. On-set records are not included. Later changes to the project won't change this version.</translation>
        </message>
        <message>
            <source>将永久删除 V%lld 的审阅内容、图片副本、全部反馈和确认记录，无法恢复。链接立即失效，已发出的图片链接最多仍有效 5 分钟。项目原图不受影响；如果只想停止访问，请选择关闭链接。</source>
            <translation>This permanently deletes the review content, image copies and all feedback and approvals of V%lld. It can't be undone. The link stops working at once; image links already handed out may work for up to 5 more minutes. The project's own images are not affected. To only stop access, turn off the link instead.</translation>
        </message>
        <message>
            <source>尚未完成，未公开。重试会继续本版本，不会重复发布。</source>
            <translation>Not finished and not public. Retrying continues this version; it won't publish twice.</translation>
        </message>
        <message>
            <source>已处理</source>
            <translation>Handled</translation>
        </message>
        <message>
            <source>已确认此版本</source>
            <translation>Approved this version</translation>
        </message>
        <message>
            <source>待处理</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>提交反馈</source>
            <translation>Send feedback</translation>
        </message>
        <message>
            <source>提交较频繁，请一小时后再试。</source>
            <translation>Too many submissions. Please try again in an hour.</translation>
        </message>
        <message>
            <source>整体反馈</source>
            <translation>Overall feedback</translation>
        </message>
        <message>
            <source>暂时未能确认提交，请重试。你的内容仍保留在这里。</source>
            <translation>We couldn't confirm your submission. Please try again; what you wrote is still here.</translation>
        </message>
        <message>
            <source>查看反馈</source>
            <translation>View feedback</translation>
        </message>
        <message>
            <source>标题</source>
            <translation>Title</translation>
        </message>
        <message>
            <source>正在同步并保存审阅版本…</source>
            <translation>Syncing and saving the review version…</translation>
        </message>
        <message>
            <source>正在提交…</source>
            <translation>Sending…</translation>
        </message>
        <message>
            <source>版本已删除，图片副本将由后台清理。</source>
            <translation>Version deleted. Its image copies will be cleaned up in the background.</translation>
        </message>
        <message>
            <source>版本说明（选填，例如：调整开场）</source>
            <translation>Version note (optional, e.g. Reworked opening)</translation>
        </message>
        <message>
            <source>独立版本链接，有效期 30 天，可随时关闭。拿到链接的人可查看与反馈，但不能编辑项目。</source>
            <translation>Each version has its own link, valid for 30 days, which you can turn off at any time. Anyone with the link can view and leave feedback but can't edit the project.</translation>
        </message>
        <message>
            <source>用一句话描述</source>
            <translation>Describe it in one sentence</translation>
        </message>
        <message>
            <source>继续发布</source>
            <translation>Continue publishing</translation>
        </message>
        <message>
            <source>详细描述</source>
            <translation>Details</translation>
        </message>
        <message>
            <source>请勿填写密码或敏感项目资料。反馈将关联当前Quenlo账号，并附带 %@ %@ 版本信息，仅供管理员跟进。</source>
            <translation>Don't include passwords or sensitive project details. Your feedback is linked to your current Quenlo account and includes the version info %@ %@, for the administrators' follow-up only.</translation>
        </message>
        <message>
            <source>谢谢你帮助Quenlo变得更好。我们会在后台查看并跟进。</source>
            <translation>Thanks for helping make Quenlo better. We'll review it and follow up.</translation>
        </message>
        <message>
            <source>还没有反馈，客户提交后点击刷新查看。 </source>
            <translation>No feedback yet. Once your client sends some, refresh to see it. </translation>
        </message>
        <message>
            <source>还没有审阅版本。发布后在这里查看客户反馈。</source>
            <translation>No review versions yet. After publishing, client feedback shows up here.</translation>
        </message>
        <message>
            <source>遇到问题，或有让创作更顺手的想法，都可以告诉我们。</source>
            <translation>Ran into a problem, or have an idea that would make creating smoother? Let us know.</translation>
        </message>
        <message>
            <source>重新启用链接</source>
            <translation>Turn link back on</translation>
        </message>
        <message>
            <source>重新打开反馈</source>
            <translation>Reopen feedback</translation>
        </message>
        <message>
            <source>链接已关闭</source>
            <translation>Link off</translation>
        </message>
        <message>
            <source>链接已启用，有效至 %@</source>
            <translation>Link on, valid until %@</translation>
        </message>
        <message>
            <source>链接已过期</source>
            <translation>Link expired</translation>
        </message>
        <message>
            <source>问题反馈</source>
            <translation>Problem report</translation>
        </message>
        <message>
            <source>项目仍有待同步更改，请先联网完成同步，再发布审阅版本。</source>
            <translation>The project still has changes waiting to sync. Go online and let them sync, then publish the review version.</translation>
        </message>
        <message>
            <source>这条反馈已被其他成员处理过，请查看最新状态后再提交。</source>
            <translation>Another member has already handled this feedback. Check its latest state before submitting again.</translation>
        </message>
        <message>
            <source>其他成员的回复：%@</source>
            <translation>Another member's reply: %@</translation>
        </message>
    </context>
</TS>
