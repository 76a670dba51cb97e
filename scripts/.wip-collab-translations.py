import sys, html
# key: (en, zh_Hant)
T = {
 '某成员': ('Someone', '某成員'),
 '镜号 %@': ('Shot %@', '鏡號 %@'),
 ' 邀请你加入 ': (' invited you to ', ' 邀請你加入 '),
 ' 把你排入 ': (' put you on ', ' 把你排入 '),
 ' %@': (' %@', ' %@'),
 '拍摄通告': ('the call sheet', '拍攝通告'),
 ' 在 ': (' mentioned you in ', ' 在 '),
 ' @了你': (' ', ' @了你'),
 ' 评论了 ': (' commented on ', ' 評論了 '),
 ' 有新动态': (' has news for you', ' 有新動態'),
 '刚刚': ('just now', '剛剛'),
 '%lld 分钟前': ('%lld min ago', '%lld 分鐘前'),
 '%lld 小时前': ('%lld h ago', '%lld 小時前'),
 '昨天 %@': ('Yesterday %@', '昨天 %@'),
 '%lld 天前': ('%lld d ago', '%lld 天前'),
 '空': ('Empty', '空'),
 '%@ 秒': ('%@ s', '%@ 秒'),
 '更换了参考图': ('replaced the reference images', '更換了參考圖'),
 '由 ': (' from ', '由 '),
 ' 改为 ': (' to ', ' 改為 '),
 '改为 ': (' set to ', '改為 '),
 '填为 ': (' set to ', '填為 '),
 '清空了 ': ('cleared ', '清空了 '),
 '，权限：': (', permission: ', '，權限：'),
 ' · 角色：': (' · role: ', ' · 角色：'),
 ' 创建了项目 ': (' created the project ', ' 建立了專案 '),
 ' 更新了项目信息': (' updated the project details', ' 更新了專案資訊'),
 ' 添加了 ': (' added ', ' 新增了 '),
 ' 删除了 ': (' deleted ', ' 刪除了 '),
 ' 把 ': (' updated ', ' 把 '),
 ' 的状态改为 ': (': status set to ', ' 的狀態改為 '),
 ' 编辑了 ': (' edited ', ' 編輯了 '),
 ' 的': (': ', ' 的'),
 ' 等%lld项': (' (%lld in all)', ' 等%lld項'),
 ' 修改了 ': (' changed ', ' 修改了 '),
 ' 的 %@%@': (': %@%@', ' 的 %@%@'),
 ' 移除了成员': (' removed a member', ' 移除了成員'),
 ' 退出了项目': (' left the project', ' 退出了專案'),
 ' 加入了项目': (' joined the project', ' 加入了專案'),
 ' 更新了成员权限': (' changed a member’s permission', ' 更新了成員權限'),
 '昨天 HH:mm': ("'Yesterday' HH:mm", '昨天 HH:mm'),
 '创建者': ('Creator', '建立者'),
 '成员': ('Member', '成員'),
 '已屏蔽用户': ('Blocked user', '已封鎖的使用者'),
 '垃圾信息': ('Spam', '垃圾訊息'),
 '骚扰或辱骂': ('Harassment or abuse', '騷擾或辱罵'),
 '其他不当内容': ('Other inappropriate content', '其他不當內容'),
 '评论发送失败：%@': ('Could not send the comment: %@', '評論傳送失敗：%@'),
 '举报失败：%@': ('Could not report: %@', '檢舉失敗：%@'),
 '已收到举报。我们会在 24 小时内处理明显违规的内容，感谢你的反馈。': ('Report received. Content that clearly breaks the rules is handled within 24 hours. Thank you for letting us know.', '已收到檢舉。我們會在 24 小時內處理明顯違規的內容，感謝你的回饋。'),
 '屏蔽失败：%@': ('Could not block: %@', '封鎖失敗：%@'),
 '已屏蔽该用户，其评论将不再对你显示。': ('User blocked. You will no longer see their comments.', '已封鎖該使用者，你將不再看到其評論。'),
 '取消屏蔽失败：%@': ('Could not unblock: %@', '解除封鎖失敗：%@'),
 '已取消屏蔽。': ('User unblocked.', '已解除封鎖。'),
 '删除失败：%@': ('Could not delete: %@', '刪除失敗：%@'),
 '全部': ('All', '全部'),
 '镜头': ('Shots', '鏡頭'),
 '已恢复': ('Restored', '已還原'),
 '恢复': ('Restore', '還原'),
 '已撤销': ('Undone', '已復原'),
 '撤销': ('Undo', '復原'),
 '知道了': ('OK', '知道了'),
 '暂无动态': ('No activity yet', '暫無動態'),
 '暂时没有新通知': ('No new notifications', '目前沒有新通知'),
 '有新动态时会在这里提醒你': ('You will be told here when something happens', '有新動態時會在這裡提醒你'),
 '通知': ('Notifications', '通知'),
 '全部已读': ('Mark all as read', '全部已讀'),
 '今天': ('Today', '今天'),
 '昨天': ('Yesterday', '昨天'),
 '本周': ('This week', '本週'),
 '更早': ('Earlier', '更早'),
 '删除': ('Delete', '刪除'),
 '我': ('Me', '我'),
 '删除评论': ('Delete comment', '刪除評論'),
 '举报评论': ('Report comment', '檢舉評論'),
 '屏蔽此人': ('Block this person', '封鎖此人'),
 '发送': ('Send', '傳送'),
 '评论': ('Comments', '評論'),
 '管理已屏蔽用户': ('Manage blocked users', '管理已封鎖的使用者'),
 '写评论…，输入 @ 提及成员': ('Write a comment… type @ to mention a member', '寫評論…，輸入 @ 提及成員'),
 '好': ('OK', '好'),
 '举报这条评论': ('Report this comment', '檢舉這則評論'),
 '举报将通知项目所有者处理；明显违规的内容会在 24 小时内被移除。': ('The project owner is told of the report; content that clearly breaks the rules is removed within 24 hours.', '檢舉會通知專案擁有者處理；明顯違規的內容會在 24 小時內移除。'),
 '取消': ('Cancel', '取消'),
 '%lld': ('%lld', '%lld'),
 '已屏蔽 %lld': ('Blocked %lld', '已封鎖 %lld'),
 '取消屏蔽 · %@': ('Unblock · %@', '解除封鎖 · %@'),
 '还没有评论，开始批注吧': ('No comments yet. Start the discussion.', '還沒有評論，開始批註吧'),
 '提及成员': ('Mention a member', '提及成員'),
 '镜号': ('Shot', '鏡號'),
 '景别': ('Framing', '景別'),
 '运镜': ('Movement', '運鏡'),
 '焦段': ('Focal length', '焦段'),
 '场景时段': ('Time of day', '場景時段'),
 '拍摄场景': ('Location', '拍攝場景'),
 '画面内容': ('Picture content', '畫面內容'),
 '台词': ('Dialogue', '台詞'),
 '时长': ('Duration', '時長'),
 '备注/机位': ('Notes / camera position', '備註/機位'),
 '实拍记录': ('Take notes', '實拍記錄'),
 '状态': ('Status', '狀態'),
 '参考图': ('Reference images', '參考圖'),
 '标签': ('Tags', '標籤'),
}
def write(lang, idx, path, extra=None, langattr=None):
    langattr = langattr or lang
    d = dict(T)
    if extra: d.update(extra)
    out = ['<?xml version="1.0" encoding="utf-8"?>','<!DOCTYPE TS>',f'<TS version="2.1" language="{langattr}">','    <context>','        <name>Korvana</name>']
    for k in sorted(d):
        v = d[k][idx]
        out += ['        <message>', f'            <source>{html.escape(k, quote=False)}</source>', f'            <translation>{html.escape(v, quote=False)}</translation>', '        </message>']
    out += ['    </context>','</TS>','']
    open(path,'w').write('\n'.join(out))
import json, glob, re, os
def existing(lang):
    d={}
    for f in sorted(glob.glob(f'/work/wt/collab/translations/{lang}/*.ts')):
        if os.path.basename(f)=='collab.ts': continue
        t=open(f).read()
        for m in re.finditer(r'<source>(.*?)</source>\s*<translation[^>]*>(.*?)</translation>',t,re.S):
            d.setdefault(html.unescape(m.group(1)),html.unescape(m.group(2)))
    return d
EN=existing('en'); HANT=existing('zh_Hant')
for k in list(T):
    e,h=T[k]
    if k in EN and EN[k]: e=EN[k]
    if k in HANT and HANT[k]: h=HANT[k]
    T[k]=(e,h)
extra = json.load(open(sys.argv[1])) if len(sys.argv) > 1 else {}
extra = {k: tuple(v) for k, v in extra.items()}
write('en', 0, '/work/wt/collab/translations/en/collab.ts', extra)
write('zh_Hant', 1, '/work/wt/collab/translations/zh_Hant/collab.ts', extra)
