<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
    <context>
        <name>review</name>
        <message>
            <source>%@ · %@</source>
            <translation>%@ · %@</translation>
        </message>
        <message>
            <source>%lld 条待处理 · %lld 次确认</source>
            <translation>%lld 則待處理 · %lld 次確認</translation>
        </message>
        <message>
            <source>V%lld %@</source>
            <translation>V%lld %@</translation>
        </message>
        <message>
            <source>V%lld · 审阅反馈</source>
            <translation>V%lld · 審閱回饋</translation>
        </message>
        <message>
            <source>体验改进</source>
            <translation>體驗改進</translation>
        </message>
        <message>
            <source>你希望如何改进？它会帮助你完成什么？</source>
            <translation>你希望如何改進？它會幫助你完成什麼？</translation>
        </message>
        <message>
            <source>关闭链接</source>
            <translation>關閉連結</translation>
        </message>
        <message>
            <source>再写一条</source>
            <translation>再寫一則</translation>
        </message>
        <message>
            <source>分享链接</source>
            <translation>分享連結</translation>
        </message>
        <message>
            <source>删除 V%lld</source>
            <translation>刪除 V%lld</translation>
        </message>
        <message>
            <source>删除审阅版本</source>
            <translation>刪除審閱版本</translation>
        </message>
        <message>
            <source>删除审阅版本？</source>
            <translation>刪除審閱版本？</translation>
        </message>
        <message>
            <source>刷新</source>
            <translation>重新整理</translation>
        </message>
        <message>
            <source>功能建议</source>
            <translation>功能建議</translation>
        </message>
        <message>
            <source>反馈已收到</source>
            <translation>已收到回饋</translation>
        </message>
        <message>
            <source>反馈类型</source>
            <translation>回饋類型</translation>
        </message>
        <message>
            <source>发布</source>
            <translation>發佈</translation>
        </message>
        <message>
            <source>发布新审阅版本</source>
            <translation>發佈新審閱版本</translation>
        </message>
        <message>
            <source>发布此版本？</source>
            <translation>發佈此版本？</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>只有项目所有者和管理员可以发布审阅版本、查看客户反馈。</source>
            <translation>只有專案擁有者和管理員可以發佈審閱版本、查看客戶回饋。</translation>
        </message>
        <message>
            <source>回复并标记已处理</source>
            <translation>回覆並標記為已處理</translation>
        </message>
        <message>
            <source>在哪个页面、进行了什么操作？预期结果和实际情况分别是什么？</source>
            <translation>在哪個頁面、進行了什麼操作？預期結果和實際情況分別是什麼？</translation>
        </message>
        <message>
            <source>在浏览器中打开</source>
            <translation>在瀏覽器中開啟</translation>
        </message>
        <message>
            <source>处理说明（客户可见）</source>
            <translation>處理說明（客戶可見）</translation>
        </message>
        <message>
            <source>复制链接</source>
            <translation>複製連結</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>完成</translation>
        </message>
        <message>
            <source>审阅 V%lld 已发布，可分享链接给客户。</source>
            <translation>審閱 V%lld 已發佈，可將連結分享給客戶。</translation>
        </message>
        <message>
            <source>审阅版本</source>
            <translation>審閱版本</translation>
        </message>
        <message>
            <source>客户姓名由对方自行填写，不代表实名认证或电子签名。</source>
            <translation>客戶姓名由對方自行填寫，不代表實名認證或電子簽章。</translation>
        </message>
        <message>
            <source>客户审阅</source>
            <translation>客戶審閱</translation>
        </message>
        <message>
            <source>客户审阅服务尚未就绪，请稍后再试。</source>
            <translation>客戶審閱服務尚未就緒，請稍後再試。</translation>
        </message>
        <message>
            <source>将公开当前已同步的画面内容、台词、备注与全部参考图快照。不包含实拍记录。后续修改项目不会改变此版本。</source>
            <translation>將公開目前已同步的畫面內容、台詞、備註與全部參考圖快照。不含拍攝紀錄。之後修改專案不會改變此版本。</translation>
        </message>
        <message>
            <source>将永久删除 V%lld 的审阅内容、图片副本、全部反馈和确认记录，无法恢复。链接立即失效，已发出的图片链接最多仍有效 5 分钟。项目原图不受影响；如果只想停止访问，请选择关闭链接。</source>
            <translation>將永久刪除 V%lld 的審閱內容、圖片副本、全部回饋與確認紀錄，無法復原。連結立即失效，已發出的圖片連結最多仍有效 5 分鐘。專案原圖不受影響；如果只想停止存取，請選擇關閉連結。</translation>
        </message>
        <message>
            <source>尚未完成，未公开。重试会继续本版本，不会重复发布。</source>
            <translation>尚未完成，未公開。重試會繼續此版本，不會重複發佈。</translation>
        </message>
        <message>
            <source>已处理</source>
            <translation>已處理</translation>
        </message>
        <message>
            <source>已确认此版本</source>
            <translation>已確認此版本</translation>
        </message>
        <message>
            <source>待处理</source>
            <translation>待處理</translation>
        </message>
        <message>
            <source>提交反馈</source>
            <translation>送出回饋</translation>
        </message>
        <message>
            <source>提交较频繁，请一小时后再试。</source>
            <translation>送出過於頻繁，請一小時後再試。</translation>
        </message>
        <message>
            <source>整体反馈</source>
            <translation>整體回饋</translation>
        </message>
        <message>
            <source>暂时未能确认提交，请重试。你的内容仍保留在这里。</source>
            <translation>暫時無法確認已送出，請重試。你的內容仍保留在這裡。</translation>
        </message>
        <message>
            <source>查看反馈</source>
            <translation>查看回饋</translation>
        </message>
        <message>
            <source>标题</source>
            <translation>標題</translation>
        </message>
        <message>
            <source>正在同步并保存审阅版本…</source>
            <translation>正在同步並儲存審閱版本…</translation>
        </message>
        <message>
            <source>正在提交…</source>
            <translation>正在送出…</translation>
        </message>
        <message>
            <source>版本已删除，图片副本将由后台清理。</source>
            <translation>版本已刪除，圖片副本將由後台清除。</translation>
        </message>
        <message>
            <source>版本说明（选填，例如：调整开场）</source>
            <translation>版本說明（選填，例如：調整開場）</translation>
        </message>
        <message>
            <source>独立版本链接，有效期 30 天，可随时关闭。拿到链接的人可查看与反馈，但不能编辑项目。</source>
            <translation>獨立版本連結，有效期 30 天，可隨時關閉。取得連結的人可查看並回饋，但無法編輯專案。</translation>
        </message>
        <message>
            <source>用一句话描述</source>
            <translation>用一句話描述</translation>
        </message>
        <message>
            <source>继续发布</source>
            <translation>繼續發佈</translation>
        </message>
        <message>
            <source>详细描述</source>
            <translation>詳細描述</translation>
        </message>
        <message>
            <source>请勿填写密码或敏感项目资料。反馈将关联当前Quenlo账号，并附带 %@ %@ 版本信息，仅供管理员跟进。</source>
            <translation>請勿填寫密碼或敏感的專案資料。回饋將連結目前的 Quenlo 帳號，並附上 %@ %@ 版本資訊，僅供管理員追蹤處理。</translation>
        </message>
        <message>
            <source>谢谢你帮助Quenlo变得更好。我们会在后台查看并跟进。</source>
            <translation>謝謝你幫助 Quenlo 變得更好。我們會在後台查看並追蹤處理。</translation>
        </message>
        <message>
            <source>还没有反馈，客户提交后点击刷新查看。 </source>
            <translation>還沒有回饋，客戶送出後點擊重新整理查看。 </translation>
        </message>
        <message>
            <source>还没有审阅版本。发布后在这里查看客户反馈。</source>
            <translation>還沒有審閱版本。發佈後可在這裡查看客戶回饋。</translation>
        </message>
        <message>
            <source>遇到问题，或有让创作更顺手的想法，都可以告诉我们。</source>
            <translation>遇到問題，或有讓創作更順手的想法，都可以告訴我們。</translation>
        </message>
        <message>
            <source>重新启用链接</source>
            <translation>重新啟用連結</translation>
        </message>
        <message>
            <source>重新打开反馈</source>
            <translation>重新開啟回饋</translation>
        </message>
        <message>
            <source>链接已关闭</source>
            <translation>連結已關閉</translation>
        </message>
        <message>
            <source>链接已启用，有效至 %@</source>
            <translation>連結已啟用，有效至 %@</translation>
        </message>
        <message>
            <source>链接已过期</source>
            <translation>連結已過期</translation>
        </message>
        <message>
            <source>问题反馈</source>
            <translation>問題回報</translation>
        </message>
        <message>
            <source>项目仍有待同步更改，请先联网完成同步，再发布审阅版本。</source>
            <translation>專案仍有待同步的變更，請先連上網路完成同步，再發佈審閱版本。</translation>
        </message>
        <message>
            <source>这条反馈已被其他成员处理过，请查看最新状态后再提交。</source>
            <translation>這條回饋已被其他成員處理過，請查看最新狀態後再提交。</translation>
        </message>
    </context>
</TS>
