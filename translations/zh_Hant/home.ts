<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant" sourcelanguage="zh_CN">
<context>
    <name>home</name>
    <message>
        <source>早上好</source>
        <translation>早安</translation>
    </message>
    <message>
        <source>下午好</source>
        <translation>午安</translation>
    </message>
    <message>
        <source>晚上好</source>
        <translation>晚上好</translation>
    </message>
    <message>
        <source>夜深了</source>
        <translation>夜深了</translation>
    </message>
    <message>
        <source>M 月 d 日 EEEE</source>
        <translation>M月d日 EEEE</translation>
    </message>
    <message>
        <source>%@ · %lld 个进行中的项目</source>
        <translation>%@ · %lld 個進行中的專案</translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>剛剛</translation>
    </message>
    <message>
        <source>%lld 分钟前</source>
        <translation>%lld 分鐘前</translation>
    </message>
    <message>
        <source>%lld 小时前</source>
        <translation>%lld 小時前</translation>
    </message>
    <message>
        <source>%lld 天前</source>
        <translation>%lld 天前</translation>
    </message>
    <message>
        <source>还没有项目</source>
        <translation>還沒有專案</translation>
    </message>
    <message>
        <source>前往项目库，新建你的第一个项目。</source>
        <translation>前往專案庫，建立你的第一個專案。</translation>
    </message>
    <message>
        <source>前往项目库</source>
        <translation>前往專案庫</translation>
    </message>
    <message>
        <source>继续上次</source>
        <translation>繼續上次的工作</translation>
    </message>
    <message>
        <source>最近项目</source>
        <translation>最近的專案</translation>
    </message>
    <message>
        <source>查看全部</source>
        <translation>查看全部</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>%@ · %lld 个镜头 · 上次编辑 %@</source>
        <translation>%@ · %lld 個鏡頭 · 上次編輯 %@</translation>
    </message>
    <message>
        <source>%@ · %lld 个镜头</source>
        <translation>%@ · %lld 個鏡頭</translation>
    </message>
    <message>
        <source>已拍 %lld</source>
        <translation>已拍 %lld</translation>
    </message>
    <message>
        <source>需重拍 %lld</source>
        <translation>需重拍 %lld</translation>
    </message>
    <message>
        <source>待拍 %lld</source>
        <translation>待拍 %lld</translation>
    </message>
    <message>
        <source>拍摄进度</source>
        <translation>拍攝進度</translation>
    </message>
    <message>
        <source>即将拍摄</source>
        <translation>即將拍攝</translation>
    </message>
    <message>
        <source>暂无即将拍摄的安排</source>
        <translation>目前沒有即將拍攝的安排</translation>
    </message>
    <message>
        <source>未命名项目</source>
        <translation>未命名專案</translation>
    </message>
    <message>
        <source>未定场地</source>
        <translation>場地未定</translation>
    </message>
    <message>
        <source>打开项目</source>
        <translation>開啟專案</translation>
    </message>
    <message>
        <source>待处理 · 有人 @ 你</source>
        <translation>待處理 · 有人 @ 你</translation>
    </message>
    <message>
        <source>暂时没有人 @ 你</source>
        <translation>目前沒有人 @ 你</translation>
    </message>
    <message>
        <source>某成员</source>
        <translation>某位成員</translation>
    </message>
    <message>
        <source>镜号 %@</source>
        <translation>鏡號 %@</translation>
    </message>
    <message>
        <source>打开项目并查看评论</source>
        <translation>開啟專案並查看留言</translation>
    </message>
    <message>
        <source>存储</source>
        <translation>儲存</translation>
    </message>
    <message>
        <source>选择灵感板导出的保存位置</source>
        <translation>選擇靈感板匯出的儲存位置</translation>
    </message>
    <message>
        <source>灵感板导出</source>
        <translation>靈感板匯出</translation>
    </message>
    <message>
        <source>灵感板导出失败</source>
        <translation>靈感板匯出失敗</translation>
    </message>
    <message>
        <source>原有的文件无法移到废纸篓，导出没有保存。</source>
        <translation>原有的檔案無法移到垃圾桶，因此匯出未儲存。</translation>
    </message>
    <message>
        <source>导出的文件无法写入所选的位置。</source>
        <translation>匯出的檔案無法寫入所選的位置。</translation>
    </message>
    <message>
        <source>网络连接出了问题，导出没有完成。</source>
        <translation>網路連線出了問題，匯出沒有完成。</translation>
    </message>
    <message>
        <source>服务器没有提供导出的文件。</source>
        <translation>伺服器沒有提供匯出的檔案。</translation>
    </message>
    <message>
        <source>导出没有完成。</source>
        <translation>匯出沒有完成。</translation>
    </message>
    <message>
        <source>好</source>
        <translation>好</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>選擇</translation>
    </message>
    <message>
        <source>重新加载</source>
        <translation>重新載入</translation>
    </message>
    <message>
        <source>页面没有在规定时间内打开，请检查网络后重新加载。</source>
        <translation>頁面未在時限內開啟，請檢查網路後重新載入。</translation>
    </message>
</context>
</TS>
