-- Sessions before refresh tokens, everywhere. A token refresh now locks
-- its session's row before the token (as a sign-out does: deleting the
-- session locks its row, then the cascade its tokens), since the opposite
-- order deadlocked a sign-out with a refresh of the same session. The
-- deletion of an account takes its rows in that same order.
create or replace function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  uid uuid := auth.uid();
  v_prefixes text[];
begin
  if uid is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  -- The account's sessions, then its refresh tokens, in the order a token
  -- refresh and a sign-out take them: a refresh running at the same moment
  -- then waits for the deletion (or the deletion for it) instead of both
  -- deadlocking.
  perform 1 from auth.sessions s where s.user_id = uid order by s.id for update;
  perform 1 from auth.refresh_tokens t where t.user_id::text = uid::text order by t.id for update;
  select coalesce(array_agg(p.id::text || '/'), '{}') into v_prefixes
    from public.projects p where p.owner_id = uid;
  delete from public.projects where owner_id = uid;
  delete from public.teams where owner_id = uid;
  if to_regclass('storage.objects') is not null then
    delete from storage.objects o
     where (o.bucket_id = 'avatars' and split_part(o.name, '/', 1) = uid::text)
        or (o.bucket_id in ('shot-reference-images', 'review-images')
            and split_part(o.name, '/', 1) || '/' = any (v_prefixes));
  end if;
  delete from public.memberships where user_id = uid;
  delete from auth.users where id = uid;
end;
$$;
revoke execute on function public.delete_my_account() from public;
grant execute on function public.delete_my_account() to authenticated, service_role;
